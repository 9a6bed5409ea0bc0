/*
 * Builds, lays out and refreshes the four voice cards. initVoiceCard binds each card's knob, cents
 * slider and mute button to processor parameters through attachments. layoutVoiceCard places the
 * cards in equal columns. updateVoiceDisplay runs on every timer tick: it reads the raw parameter
 * values and updates labels, the level bar, a flash after an interval change, and a glide of the
 * knob's drawn position that reaches the look-and-feel through a knob property. centsTextFromValue
 * and centsValueFromText format and parse the cents text box.
 */
#include "editor/QelHarmonizerPluginAudioProcessorEditor.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace
{
constexpr int flashLengthTicks = 6;
// Each tick closes 45% of the remaining gap. Example: a glide from 0.5 to 0.75 shrinks the gap by
// 0.55 per tick and snaps after about 9 ticks, once it is below 0.002.
constexpr float glideRate = 0.45f;
constexpr float glideSnapDistance = 0.002f;

// Maps the knob's -24 to +24 range onto 0 to 1; for example, +12 gives 36/48 = 0.75.
float displayPositionOf (int interval) { return (float) (interval + 24) / 48.0f; }

/** Reads an optional sign and decimal digits; the first other character ends the number. Saturates
    instead of overflowing, so any run of digits reads as a very large number of its sign. */
int readSaturatingInt (const juce::String& text)
{
    auto p = text.getCharPointer();
    while (p.isWhitespace())
        ++p;

    const bool negative = *p == '-';
    if (*p == '-' || *p == '+')
        ++p;

    std::int64_t magnitude = 0;
    // The cap is one above int's maximum, so negating it gives exactly int's minimum, and
    // "-2147483648" reads back unchanged.
    constexpr std::int64_t cap = (std::int64_t) std::numeric_limits<int>::max() + 1;
    for (; *p >= '0' && *p <= '9'; ++p)
        magnitude = juce::jmin (cap, magnitude * 10 + (*p - '0'));

    const auto value = negative ? -magnitude : magnitude;
    // Only positive values can exceed int here; for example, "99999999999" becomes int's maximum.
    return (int) juce::jlimit ((std::int64_t) std::numeric_limits<int>::min(), (std::int64_t) std::numeric_limits<int>::max(), value);
}

void applyCentsDragSettings (juce::Slider& slider)
{
    // Dragging moves relative to the current value, 500 pixels cover the whole range, and a
    // double-click returns to 0.
    slider.setSliderSnapsToMousePosition (false);
    slider.setVelocityBasedMode (false);
    slider.setMouseDragSensitivity (500);
    slider.setDoubleClickReturnValue (true, 0.0);
}
} // namespace

void QelHarmonizerPluginAudioProcessorEditor::initVoiceCard (qel::ui::VoiceCard& card, const juce::String& title, const juce::String& intervalId,
                                                             const juce::String& muteId, const juce::String& centsId)
{
    using namespace qel::ui;
    using Attachment = juce::AudioProcessorValueTreeState::SliderAttachment;

    card.titleLabel.setText (title, juce::dontSendNotification);
    styleLabel (card.titleLabel, makeFont (600, 10.0f, 0.8f), textDim, juce::Justification::centred);
    addAndMakeVisible (card.titleLabel);

    auto& knob = card.intervalKnob;
    knob.setSliderStyle (juce::Slider::RotaryVerticalDrag);
    knob.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    // A step of 1 keeps the knob on whole semitones.
    knob.setRange (-24.0, 24.0, 1.0);
    knob.setDoubleClickReturnValue (true, 0.0);
    knob.setTooltip ("Interval in semitones (-24 to +24). Double-click for unison. Also set by CC 11-14 from the Quorril. "
                     "Fine tune with the cents slider under the interval name.");
    addAndMakeVisible (knob);
    card.intervalAttachment = std::make_unique<Attachment> (processorRef.parameters, intervalId, knob);

    card.valueLabel.setText ("0", juce::dontSendNotification);
    styleLabel (card.valueLabel, makeFont (800, 32.0f, -1.0f), outlineBright, juce::Justification::centred);
    addAndMakeVisible (card.valueLabel);

    card.nameLabel.setText ("unison", juce::dontSendNotification);
    styleLabel (card.nameLabel, makeFont (400, 10.5f, 0.0f), textDim, juce::Justification::centred);
    addAndMakeVisible (card.nameLabel);

    card.centsCaption.setText ("CENTS", juce::dontSendNotification);
    styleLabel (card.centsCaption, makeFont (600, 10.0f, 0.8f), textDim, juce::Justification::centredLeft);
    addAndMakeVisible (card.centsCaption);

    auto& cents = card.centsSlider;
    cents.setSliderStyle (juce::Slider::LinearHorizontal);
    cents.setTextBoxStyle (juce::Slider::TextBoxRight, false, 40, 16);
    cents.setColour (juce::Slider::textBoxTextColourId, accent);
    cents.setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);
    cents.setRange (-50.0, 50.0, 1.0);
    applyCentsDragSettings (cents);
    cents.setTooltip ("Fine tune in cents, added on top of this voice's semitone interval. -50 to +50, steps of 1. Drag, "
                      "scroll, or type a number. Double-click for 0. +50 is a quarter tone, not the next semitone. The "
                      "Quorril still sends whole semitones on CC 11-14.");
    addAndMakeVisible (cents);
    card.centsAttachment = std::make_unique<Attachment> (processorRef.parameters, centsId, cents);

    // The attachment installs its own text functions and double-click value; ours go on top.
    cents.textFromValueFunction = centsTextFromValue;
    cents.valueFromTextFunction = centsValueFromText;
    applyCentsDragSettings (cents);
    // Redraws the text box with the formatter installed just above.
    cents.updateText();

    card.muteButton.setButtonText ("MUTE");
    card.muteButton.setTooltip ("Silence this voice without changing its interval or cents");
    addAndMakeVisible (card.muteButton);

    addAndMakeVisible (card.levelBar);

    card.muteAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (processorRef.parameters, muteId, card.muteButton);
}

void QelHarmonizerPluginAudioProcessorEditor::layoutVoiceCard (qel::ui::VoiceCard& card, int index)
{
    // The 76 pixels are a 20-pixel margin on each side plus three 12-pixel gaps. Example: at width
    // 800, cw is 181, and card 2 starts at x = 20 + 2 * 193 = 406.
    const auto cw = (getWidth() - 76) / 4;
    const auto x = 20 + index * (cw + 12);

    card.titleLabel.setBounds (x + 30, 158, cw - 40, 18);
    // Centres the knob and then moves it 6 pixels left, leaving room for the level bar placed 10
    // pixels to its right.
    card.intervalKnob.setBounds (x + (cw - 92) / 2 - 6, 184, 92, 92);
    card.levelBar.setBounds (card.intervalKnob.getRight() + 10, 200, 6, 60);
    card.valueLabel.setBounds (x + 4, 280, cw - 8, 34);
    card.nameLabel.setBounds (x + 4, 314, cw - 8, 14);
    card.centsCaption.setBounds (x + 8, 330, cw - 16, 14);
    card.centsSlider.setBounds (x + 8, 344, cw - 16, 26);
    card.muteButton.setBounds (x + (cw - 72) / 2, 374, 72, 24);
}

void QelHarmonizerPluginAudioProcessorEditor::updateVoiceDisplay (qel::ui::VoiceCard& card, int index, const juce::String& intervalId,
                                                                  const juce::String& muteId, const juce::String& centsId,
                                                                  int& liveVoiceCount, bool& needsRepaint)
{
    using namespace qel::ui;

    const auto cw = (getWidth() - 76) / 4;
    // The flash area reaches 4 pixels beyond the card on each side; jmax keeps its width from
    // going negative in a very narrow editor.
    const juce::Rectangle<int> flashArea (16 + index * (cw + 12), 144, juce::jmax (0, cw + 8), 282);

    auto& params = processorRef.parameters;
    const auto interval = (int) std::lround (params.getRawParameterValue (intervalId)->load());
    const auto centsValue = (int) std::lround (params.getRawParameterValue (centsId)->load());
    const auto muted = params.getRawParameterValue (muteId)->load() > 0.5f;

    auto& knob = card.intervalKnob;

    // Any change of the value counts, whatever set it, so the card flashes every time.
    if (interval != card.lastInterval)
    {
        card.lastInterval = interval;
        card.flashTicks = flashLengthTicks;
        // While the user holds the knob there is no glide, and the knob tracks the mouse directly.
        if (! knob.isMouseButtonDown())
            card.animating = true;
        repaint (flashArea);
    }

    const auto target = displayPositionOf (interval);

    if (card.animating)
    {
        card.displayPos += (target - card.displayPos) * glideRate;

        // Pressing the mouse also ends a running glide at once.
        if (std::abs (target - card.displayPos) < glideSnapDistance || knob.isMouseButtonDown())
        {
            card.displayPos = target;
            card.animating = false;
            // With the property removed, the look-and-feel draws from the slider's real position
            // again.
            knob.getProperties().remove (displayPosProperty);
        }
        else
        {
            knob.getProperties().set (displayPosProperty, (double) card.displayPos);
        }

        knob.repaint();
    }
    else
    {
        // Keeps displayPos current, so the next glide starts from where the knob is drawn.
        card.displayPos = target;
    }

    if (card.flashTicks > 0 && --card.flashTicks == 0)
        repaint (flashArea);

    // A voice at 0 semitones and 0 cents counts as silent and shows no level.
    const auto sounding = interval != 0 || centsValue != 0;
    const auto level = ! muted && sounding ? processorRef.voiceLevels[(size_t) index].load (std::memory_order_relaxed) : 0.0f;
    if (card.levelBar.setLevel (level))
        card.levelBar.repaint();

    card.valueLabel.setText (interval > 0 ? "+" + juce::String (interval) : juce::String (interval), juce::dontSendNotification);
    card.nameLabel.setText (muted ? juce::String ("muted") : intervalName (interval), juce::dontSendNotification);

    const auto active = ! muted && sounding;
    if (active)
        ++liveVoiceCount;

    // Active voices use the accent colour, muted ones outlineBright, and silent unmuted ones
    // white.
    card.valueLabel.setColour (juce::Label::textColourId, active ? accent : (muted ? outlineBright : textWhite));
    card.nameLabel.setColour (juce::Label::textColourId, muted ? amber : textDim);

    // A whole-editor repaint is requested only when the active state flips.
    if (active != card.active)
    {
        card.active = active;
        needsRepaint = true;
    }
}

juce::String QelHarmonizerPluginAudioProcessorEditor::centsTextFromValue (double value)
{
    const auto n = juce::roundToInt (value);
    return n > 0 ? "+" + juce::String (n) : juce::String (n);
}

double QelHarmonizerPluginAudioProcessorEditor::centsValueFromText (const juce::String& text)
{
    // Drops other characters before parsing and clamps to -50 to +50. Examples: "+12c" gives 12,
    // "abc" gives 0, "999" gives 50, and "1-2" stops at the minus sign and gives 1.
    return (double) juce::jlimit (-50, 50, readSaturatingInt (text.retainCharacters ("+-0123456789")));
}
