/*
 * Tests the editor's voice cards by calling updateVoiceDisplay directly, one voice per call, the
 * way the editor's timer does. Each test builds a fresh EditorFixture, sets interval, cents and
 * mute parameters on the processor, ticks, and then reads the card's labels, colours, flash
 * counter, glide state and level bar. Voice index 0 to 3 selects both the card and the parameter
 * ids with suffix A to D from three parallel arrays. Repaints are observed by giving each watched
 * component a cached image that only records the areas it is asked to redraw.
 */
#include "editor/EditorFixture.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace qel::test
{
namespace
{
using Editor = QelHarmonizerPluginAudioProcessorEditor;

// These three arrays are indexed by voice number and must keep the A to D order of voiceCards;
// tick and setVoice read them with an index from 0 to 3 only.
const char* const intervalIds[] { "INTERVAL_A", "INTERVAL_B", "INTERVAL_C", "INTERVAL_D" };
const char* const muteIds[] { "MUTE_A", "MUTE_B", "MUTE_C", "MUTE_D" };
const char* const centsIds[] { "CENTS_A", "CENTS_B", "CENTS_C", "CENTS_D" };

// Holds the two values that updateVoiceDisplay writes back; the tests expect liveVoices to end as
// 1 only when the voice counts as sounding, and needsRepaint to be true only when its active state
// changed.
struct TickResult
{
    int liveVoices = 0;
    bool needsRepaint = false;
};

/** One tick's share of voice `index`, as the timer runs it. */
TickResult tick (Editor& e, int index)
{
    // A fresh result on every call, so the counts of one tick never add onto another's.
    TickResult r;
    e.updateVoiceDisplay (e.voiceCards[(size_t) index], index, intervalIds[index], muteIds[index], centsIds[index],
                          r.liveVoices, r.needsRepaint);
    return r;
}

// Sets interval, cents and mute in that order, with the mute given as 1.0 or 0.0.
void setVoice (QelHarmonizerPluginAudioProcessor& p, int index, int interval, int cents, bool muted)
{
    setParameter (p, intervalIds[index], (float) interval);
    setParameter (p, centsIds[index], (float) cents);
    setParameter (p, muteIds[index], muted ? 1.0f : 0.0f);
}

// The property exists only while the knob glides, so its presence tells a gliding knob from a
// still one.
bool hasDisplayPos (ui::VoiceCard& card) { return card.intervalKnob.getProperties().contains (ui::displayPosProperty); }

/** Notes every area of a component that is asked to repaint (the framework hands each repaint
    to a component's cached image first). */
class RepaintRecorder : public juce::CachedComponentImage
{
public:
    // The vector is held by reference and must outlive the component that owns this recorder;
    // whole is kept so that invalidateAll records the component's full local area.
    explicit RepaintRecorder (std::vector<juce::Rectangle<int>>& areasOut, juce::Rectangle<int> whole)
        : areas (areasOut)
        , all (whole)
    {
    }

    // The component's drawing goes through its cached image, so with this recorder installed
    // nothing is drawn; the tests look only at the requested areas.
    void paint (juce::Graphics&) override {}
    bool invalidateAll() override { return invalidate (all); }
    bool invalidate (const juce::Rectangle<int>& area) override
    {
        areas.push_back (area);
        return false;
    }
    void releaseResources() override {}

private:
    std::vector<juce::Rectangle<int>>& areas;
    const juce::Rectangle<int> all;
};

void recordRepaints (juce::Component& c, std::vector<juce::Rectangle<int>>& areas)
{
    // The framework drops repaint requests of a hidden component before they reach its cached
    // image, so the component is made visible first.
    c.setVisible (true);
    // The component takes ownership of the recorder.
    c.setCachedComponentImage (new RepaintRecorder (areas, c.getLocalBounds()));
}
} // namespace

// For m from 1 to 24 the name of +m or -m is names[m - 1] plus a direction; for example 19 gives
// "octave + 5th up" and -19 gives "octave + 5th down", while 0 alone has no direction.
TEST (VoiceCard, IntervalNamesFromTwoOctavesDownToTwoOctavesUp)
{
    const char* const names[] {
        "minor 2nd", "major 2nd", "minor 3rd", "major 3rd", "4th", "tritone", "5th", "minor 6th", "major 6th",
        "minor 7th", "major 7th", "octave", "octave + minor 2nd", "octave + major 2nd", "octave + minor 3rd",
        "octave + major 3rd", "octave + 4th", "octave + tritone", "octave + 5th", "octave + minor 6th",
        "octave + major 6th", "octave + minor 7th", "octave + major 7th", "2 octaves"
    };

    EXPECT_EQ (ui::intervalName (0), "unison");
    for (int m = 1; m <= 24; ++m)
    {
        EXPECT_EQ (ui::intervalName (m), juce::String (names[m - 1]) + " up") << m;
        EXPECT_EQ (ui::intervalName (-m), juce::String (names[m - 1]) + " down") << -m;
    }
}

TEST (VoiceCard, BuiltWithItsTextsFontsAndTooltips)
{
    EditorFixture f;
    auto& e = *f.editor;

    for (int i = 0; i < 4; ++i)
    {
        auto& card = e.voiceCards[(size_t) i];
        SCOPED_TRACE (i);
        // Card i is titled with the letter i places after A, so card 2 reads "VOICE C".
        EXPECT_EQ (card.titleLabel.getText(), juce::String ("VOICE ") + (char) ('A' + i));
        EXPECT_TRUE (isFont (card.titleLabel.getFont(), 600, 10.0f, 0.8f));
        EXPECT_EQ (card.titleLabel.findColour (juce::Label::textColourId), ui::textDim);
        EXPECT_EQ (card.titleLabel.getJustificationType(), juce::Justification::centred);

        EXPECT_TRUE (isFont (card.valueLabel.getFont(), 800, 32.0f, -1.0f));
        EXPECT_TRUE (isFont (card.nameLabel.getFont(), 400, 10.5f, 0.0f));
        EXPECT_EQ (card.centsCaption.getText(), "CENTS");
        EXPECT_TRUE (isFont (card.centsCaption.getFont(), 600, 10.0f, 0.8f));
        EXPECT_EQ (card.centsCaption.getJustificationType(), juce::Justification::centredLeft);
        for (auto* label : { &card.titleLabel, &card.valueLabel, &card.nameLabel, &card.centsCaption })
            EXPECT_EQ (label->findColour (juce::Label::backgroundColourId), juce::Colour (0x00000000));

        auto& knob = card.intervalKnob;
        EXPECT_EQ (knob.getSliderStyle(), juce::Slider::RotaryVerticalDrag);
        EXPECT_EQ (knob.getTextBoxPosition(), juce::Slider::NoTextBox);
        EXPECT_EQ (knob.getMinimum(), -24.0);
        EXPECT_EQ (knob.getMaximum(), 24.0);
        EXPECT_EQ (knob.getInterval(), 1.0);
        EXPECT_EQ (knob.getDoubleClickReturnValue(), 0.0);
        EXPECT_EQ (knob.getTooltip(), "Interval in semitones (-24 to +24). Double-click for unison. Also set by CC 11-14 from the "
                                      "Quorril. Fine tune with the cents slider under the interval name.");

        auto& cents = card.centsSlider;
        EXPECT_EQ (cents.getSliderStyle(), juce::Slider::LinearHorizontal);
        EXPECT_EQ (cents.getTextBoxPosition(), juce::Slider::TextBoxRight);
        EXPECT_EQ (cents.getTextBoxWidth(), 40);
        EXPECT_EQ (cents.getTextBoxHeight(), 16);
        EXPECT_TRUE (cents.isTextBoxEditable());
        EXPECT_EQ (cents.findColour (juce::Slider::textBoxTextColourId), ui::accent);
        EXPECT_EQ (cents.findColour (juce::Slider::textBoxOutlineColourId), juce::Colour (0x00000000));
        EXPECT_EQ (cents.getMinimum(), -50.0);
        EXPECT_EQ (cents.getMaximum(), 50.0);
        EXPECT_FALSE (cents.getSliderSnapsToMousePosition());
        EXPECT_FALSE (cents.getVelocityBasedMode());
        EXPECT_EQ (cents.getMouseDragSensitivity(), 500);
        EXPECT_TRUE (cents.isDoubleClickReturnEnabled());
        EXPECT_EQ (cents.getDoubleClickReturnValue(), 0.0);
        EXPECT_EQ (cents.getTextFromValue (12.0), "+12");
        EXPECT_EQ (cents.getValueFromText ("12.5"), 50.0);
        EXPECT_EQ (cents.getTooltip(), "Fine tune in cents, added on top of this voice's semitone interval. -50 to +50, steps of 1. "
                                       "Drag, scroll, or type a number. Double-click for 0. +50 is a quarter tone, not the next "
                                       "semitone. The Quorril still sends whole semitones on CC 11-14.");

        EXPECT_EQ (card.muteButton.getButtonText(), "MUTE");
        EXPECT_EQ (card.muteButton.getTooltip(), "Silence this voice without changing its interval or cents");
    }
}

TEST (VoiceCard, EachTickShowsTheVoiceAsItIs)
{
    struct Case
    {
        int interval, cents;
        bool muted;
        const char* value;
        juce::Colour valueColour;
        const char* name;
        juce::Colour nameColour;
        bool active;
    };
    // The cases show the rules: a voice sounds when it is unmuted and its interval or cents are
    // nonzero; the value is white only for a silent unison, accent for a sounding voice, and
    // outlineBright with an amber "muted" name when muted.
    const Case cases[] {
        { 7, 0, false, "+7", ui::accent, "5th up", ui::textDim, true },
        { 0, 12, false, "0", ui::accent, "unison", ui::textDim, true },
        { 0, 0, false, "0", ui::textWhite, "unison", ui::textDim, false },
        { -5, 0, true, "-5", ui::outlineBright, "muted", ui::amber, false },
        { -12, -30, false, "-12", ui::accent, "octave down", ui::textDim, true },
        { 19, 0, true, "+19", ui::outlineBright, "muted", ui::amber, false },
        { 0, 0, true, "0", ui::outlineBright, "muted", ui::amber, false },
    };

    for (int index = 0; index < 4; ++index)
    {
        EditorFixture f;
        auto& e = *f.editor;
        auto& card = e.voiceCards[(size_t) index];
        // A full-scale level for this voice, so every sounding case has something to show on its
        // bar.
        f.processor->voiceLevels[(size_t) index] = 1.0f;

        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (index) + ": " + c.value + " " + c.name);
            setVoice (*f.processor, index, c.interval, c.cents, c.muted);
            // Read before the tick, so needsRepaint is expected exactly when the active state
            // flips, as from the second case (sounding unison with cents) to the third (silent
            // unison).
            const auto wasActive = card.active;
            const auto r = tick (e, index);

            EXPECT_EQ (card.valueLabel.getText(), c.value);
            EXPECT_EQ (card.valueLabel.findColour (juce::Label::textColourId), c.valueColour);
            EXPECT_EQ (card.nameLabel.getText(), c.name);
            EXPECT_EQ (card.nameLabel.findColour (juce::Label::textColourId), c.nameColour);
            EXPECT_EQ (card.active, c.active);
            EXPECT_EQ (r.liveVoices, c.active ? 1 : 0);
            EXPECT_EQ (r.needsRepaint, wasActive != c.active);

            // The bar shows the voice's level only while the voice sounds; otherwise it is fed silence
            // and falls to empty. A steady full-scale feed shows 1.0 and 0.88 in turn.
            for (int t = 0; t < 60; ++t)
                tick (e, index);
            if (c.active)
            {
                EXPECT_GE (card.levelBar.getLevel(), 0.88f);
            }
            else
            {
                EXPECT_EQ (card.levelBar.getLevel(), 0.0f);
            }
        }
    }
}

TEST (VoiceCard, ASilentVoiceFeedsItsBarNothing)
{
    struct Case
    {
        int interval, cents;
        bool muted;
        bool fed;
    };
    // Fed exactly when the voice sounds: unmuted with a nonzero interval or cents, so the unison
    // without cents and the muted fifth stay unfed.
    const Case cases[] { { 7, 0, false, true }, { 0, 5, false, true }, { 0, 0, false, false }, { 7, 0, true, false } };

    for (const auto& c : cases)
    {
        EditorFixture f;
        auto& card = f.editor->voiceCards[1];
        f.processor->voiceLevels[1] = 0.5f;
        setVoice (*f.processor, 1, c.interval, c.cents, c.muted);

        // A fed bar rises at once to 0.5 (about -6 dB); a starved one stays empty.
        tick (*f.editor, 1);
        // The expected level maps decibels onto a 48 dB span: 20·log10(0.5) is about -6.02, plus
        // 48 gives 41.98, divided by 48 gives about 0.875.
        EXPECT_NEAR (card.levelBar.getLevel(), c.fed ? (20.0f * std::log10 (0.5f) + 48.0f) / 48.0f : 0.0f, 1e-6f)
            << c.interval << " " << c.cents << " " << c.muted;
    }
}

TEST (VoiceCard, ANewIntervalFlashesTheCardForSixTicks)
{
    EditorFixture f;
    auto& e = *f.editor;
    auto& card = e.voiceCards[2];

    setParameter (*f.processor, "INTERVAL_C", 4.0f);
    tick (e, 2);
    // The tick that first sees the new interval stores it and sets flashTicks to 5.
    EXPECT_EQ (card.lastInterval, 4);
    EXPECT_EQ (card.flashTicks, 5);

    // Five more ticks count the flash down 4, 3, 2, 1, 0, so the flash spans six ticks in all.
    for (int expected = 4; expected >= 0; --expected)
    {
        tick (e, 2);
        EXPECT_EQ (card.flashTicks, expected);
    }

    // A further change during a flash starts it again.
    setParameter (*f.processor, "INTERVAL_C", 5.0f);
    tick (e, 2);
    setParameter (*f.processor, "INTERVAL_C", 7.0f);
    tick (e, 2);
    // The change to 7 during the flash of 5 sets flashTicks back to 5 instead of letting it
    // continue from 4.
    EXPECT_EQ (card.flashTicks, 5);

    // Cents alone do not flash.
    for (int i = 0; i < 6; ++i)
        tick (e, 2);
    // After six quiet ticks the flash is back at 0, and this cents change must leave it there.
    setParameter (*f.processor, "CENTS_C", 20.0f);
    tick (e, 2);
    EXPECT_EQ (card.flashTicks, 0);
}

// displayPos runs from 0 at -24 to 1 at +24, so this jump crosses the knob's whole travel.
TEST (VoiceCard, TheKnobGlidesToAFullRangeJumpInElevenTicks)
{
    EditorFixture f;
    auto& e = *f.editor;
    auto& card = e.voiceCards[0];

    setParameter (*f.processor, "INTERVAL_A", -24.0f);
    for (int i = 0; i < 20; ++i)
        tick (e, 0);
    ASSERT_FALSE (card.animating);
    ASSERT_EQ (card.displayPos, 0.0f);
    ASSERT_FALSE (hasDisplayPos (card));

    setParameter (*f.processor, "INTERVAL_A", 24.0f);
    float expected = 0.0f;
    for (int t = 1; t <= 10; ++t)
    {
        tick (e, 0);
        // Each tick closes 45 percent of the remaining distance: 0.45, then 0.6975, and so on;
        // after ten ticks 0.55 to the tenth, about 0.00253, is still left, above the 0.002 checked
        // below.
        expected += (1.0f - expected) * 0.45f;
        ASSERT_TRUE (card.animating) << t;
        ASSERT_TRUE (hasDisplayPos (card)) << t;
        EXPECT_FLOAT_EQ ((float) (double) card.intervalKnob.getProperties()[ui::displayPosProperty], expected) << t;
        EXPECT_GT (1.0f - card.displayPos, 0.002f) << t;
    }

    // The eleventh tick would leave about 0.00139, below 0.002, so the knob lands on 1.0, stops
    // gliding and drops the property.
    tick (e, 0);
    EXPECT_FALSE (card.animating);
    EXPECT_EQ (card.displayPos, 1.0f);
    EXPECT_FALSE (hasDisplayPos (card));
}

TEST (VoiceCard, AQuietKnobFollowsItsValueWithoutAProperty)
{
    EditorFixture f;
    auto& e = *f.editor;
    auto& card = e.voiceCards[3];

    for (int i = 0; i < 3; ++i)
        tick (e, 3);
    EXPECT_FALSE (card.animating);
    // The default interval of 0 sits halfway along the -24 to +24 travel.
    EXPECT_EQ (card.displayPos, 0.5f);
    EXPECT_FALSE (hasDisplayPos (card));

    setParameter (*f.processor, "INTERVAL_D", 12.0f);
    tick (e, 3);
    EXPECT_TRUE (card.animating);
    // +12 lies at 0.75, so the first glide tick reaches 0.5 + 0.25 · 0.45 = 0.6125.
    EXPECT_FLOAT_EQ (card.displayPos, 0.5f + (0.75f - 0.5f) * 0.45f);
}

TEST (VoiceCard, RepaintsOnlyWhatChanged)
{
    for (int index = 0; index < 4; ++index)
    {
        SCOPED_TRACE (index);
        std::vector<juce::Rectangle<int>> editorAreas, knobAreas, barAreas;
        EditorFixture f;
        auto& e = *f.editor;
        auto& card = e.voiceCards[(size_t) index];
        recordRepaints (e, editorAreas);
        recordRepaints (card.intervalKnob, knobAreas);
        recordRepaints (card.levelBar, barAreas);

        // The card grown by 4 pixels on every side. Children that change also pass their own
        // areas up to the editor, so only this one is counted.
        const juce::Rectangle<int> flashArea (16 + index * 173, 144, 169, 282);
        // Counts exact matches only, so a repaint of any other rectangle does not count as a
        // flash.
        const auto flashRepaints = [&]
        { return std::count (editorAreas.begin(), editorAreas.end(), flashArea); };

        // The first tick shows the muted voice; a second one changes nothing.
        tick (e, index);
        editorAreas.clear();
        knobAreas.clear();
        barAreas.clear();
        // A tick with nothing new must request no repaint from the editor, the knob or the bar.
        tick (e, index);
        EXPECT_TRUE (editorAreas.empty());
        EXPECT_TRUE (knobAreas.empty());
        EXPECT_TRUE (barAreas.empty());

        // A new interval: the flash area at once and again when the flash ends six ticks later.
        setParameter (*f.processor, intervalIds[index], 3.0f);
        // Cleared just before the new interval, so the knob areas counted below are those of this
        // glide alone.
        knobAreas.clear();
        // Flash set to 5 repaints the card once; the next four ticks count down to 1 without a
        // repaint, and the sixth tick, reaching 0, repaints it again.
        tick (e, index);
        EXPECT_EQ (flashRepaints(), 1);
        for (int t = 2; t <= 5; ++t)
            tick (e, index);
        EXPECT_EQ (flashRepaints(), 1);
        tick (e, index);
        EXPECT_EQ (flashRepaints(), 2);

        // The whole knob on every tick of its glide: from 0 to +3 it has 0.0625 of its travel to
        // go, below 0.002 after six ticks.
        for (int t = 0; t < 20; ++t)
            tick (e, index);
        // From 0 to +3 the remaining distance after n ticks is 0.0625 · 0.55^n: about 0.00315
        // after five ticks and 0.00173 after six, which ends the glide, giving six repaints of the
        // whole knob.
        EXPECT_EQ (knobAreas.size(), 6u);
        for (const auto& area : knobAreas)
            EXPECT_EQ (area, card.intervalKnob.getLocalBounds());
        EXPECT_EQ (flashRepaints(), 2);

        // The bar repaints while its level moves visibly, and not for a muted voice's silence.
        setParameter (*f.processor, muteIds[index], 0.0f);
        f.processor->voiceLevels[(size_t) index] = 1.0f;
        barAreas.clear();
        tick (e, index);
        // Unmuting with a full-scale level makes the bar jump, which takes exactly one repaint.
        EXPECT_EQ (barAreas.size(), 1u);
        setParameter (*f.processor, muteIds[index], 1.0f);
        // A hundred and twenty muted ticks let the bar fall all the way to empty, after which a
        // further silent tick must request nothing.
        for (int t = 0; t < 120; ++t)
            tick (e, index);
        barAreas.clear();
        tick (e, index);
        EXPECT_TRUE (barAreas.empty());
    }
}

} // namespace qel::test
