/*
 * Builds the main editor: a header with logo, labels and setup buttons, four voice cards, the
 * learn, maps and reset strip, gain knobs, level bars and a dry/wet slider, bound to the
 * processor's parameter tree through attachments. The constructor wires each control, reads saved
 * UI settings, asks the update checker to check if a check is due, and starts a 33 ms timer.
 * resized lays everything out at fixed offsets, and any open mappings, setup or audio/MIDI panel
 * takes the rectangle from getPanelBounds. Standalone builds turn the setup button into an audio
 * and MIDI button and add a record button. The file also holds the slider text conversions and the
 * processor's createEditor.
 */
#include "editor/QelHarmonizerPluginAudioProcessorEditor.h"

#include "editor/AudioMidiPanel.h"
#include "editor/MappingsPanel.h"
#include "editor/OnboardingPanel.h"
#include "editor/UiSettings.h"

#include <BinaryData.h>

namespace
{
// The setup button's width, which getStatusBoxBounds also subtracts when sizing the three status
// boxes.
constexpr int standaloneSetupWidth = 104;
constexpr int pluginSetupWidth = 72;

// Built from UTF-8 bytes, so the separators come out the same whatever encoding the source is
// compiled with.
const juce::String subtitle = juce::String::fromUTF8 ("4-voice pitch harmonizer \xc2\xb7 CC 11\xe2\x80\x93"
                                                      "14 \xc2\xb7 MIDI Learn");

template <typename CharPointer>
CharPointer skipDigits (CharPointer p)
{
    // Stops at the first non-digit, which includes the string's terminating zero.
    while (*p >= '0' && *p <= '9')
        ++p;
    return p;
}

/** The decimal number that text starts with (after blanks): an optional sign, digits with an
    optional fraction and exponent. Text that starts otherwise, "nan" and "inf" included, reads as
    0; a number too large to hold reads as an infinity of its sign, never as NaN. */
double readLeadingNumber (const juce::String& text)
{
    auto p = text.getCharPointer();
    while (p.isWhitespace())
        ++p;

    // start is taken before the sign, so the sign is part of the text handed to getDoubleValue.
    const auto start = p;
    if (*p == '+' || *p == '-')
        ++p;

    const auto integerStart = p;
    p = skipDigits (p);
    // At least one digit is needed before or after the point: "-.5" reads -0.5, while "." or "-"
    // alone reads 0.
    bool hasDigits = p != integerStart;
    if (*p == '.')
    {
        const auto fractionStart = ++p;
        p = skipDigits (p);
        hasDigits = hasDigits || p != fractionStart;
    }

    if (! hasDigits)
        return 0.0;

    // An exponent counts only with a digit after its optional sign, so "2e" and "2e+" stop at 2,
    // while "2e3" reads 2000.
    if (*p == 'e' || *p == 'E')
    {
        auto exponent = p + 1;
        if (*exponent == '+' || *exponent == '-')
            ++exponent;
        if (*exponent >= '0' && *exponent <= '9')
            p = skipDigits (exponent);
    }

    // Only the checked span is parsed, so "12.5%" reads 12.5 and any trailing text is ignored.
    return juce::String (start, p).getDoubleValue();
}
} // namespace

QelHarmonizerPluginAudioProcessorEditor::QelHarmonizerPluginAudioProcessorEditor (QelHarmonizerPluginAudioProcessor& p)
    : juce::AudioProcessorEditor (p)
    , processorRef (p)
{
    using namespace qel::ui;
    const auto standalone = isStandaloneBuild();

    // The look-and-feel is set before any child is added, and the destructor detaches it last.
    setLookAndFeel (&lookAndFeel);
    setSize (720, 584);
    logo = juce::ImageCache::getFromMemory (BinaryData::qel_logo_png, BinaryData::qel_logo_pngSize);

    brandLabel.setText ("ORLUMEN", juce::dontSendNotification);
    styleLabel (brandLabel, makeFont (600, 10.0f, 0.8f), accent, juce::Justification::centredLeft);
    addAndMakeVisible (brandLabel);

    titleLabel.setText ("TESSIVOX", juce::dontSendNotification);
    styleLabel (titleLabel, makeFont (800, 24.0f, -1.0f), textWhite, juce::Justification::centredLeft);
    addAndMakeVisible (titleLabel);

    subtitleText = subtitle;
    subtitleLabel.setText (subtitleText, juce::dontSendNotification);
    styleLabel (subtitleLabel, makeFont (400, 11.5f, 0.0f), textDim, juce::Justification::centredLeft);
    addAndMakeVisible (subtitleLabel);

    setStyle (setupGuidesButton, ghostStyle);
    setupGuidesButton.setTooltip ("Open the Qel setup guides");
    setupGuidesButton.onClick = [this]
    { setupGuidesButtonClicked(); };
    addAndMakeVisible (setupGuidesButton);

    // The record button is added only in the standalone build. Elsewhere it stays unshown, though
    // resized still places it.
    if (standalone)
    {
        setStyle (recordButton, defaultStyle);
        recordButton.setTooltip ("Record what you hear (your instrument + harmonies) to a WAV in Music > Qel Tessivox");
        recordButton.onClick = [this]
        { recordButtonClicked(); };
        addAndMakeVisible (recordButton);
        updateRecordButton();
    }

    setStyle (setupButton, defaultStyle);
    setupButton.setTooltip ("Step-by-step setup for Ableton Live and Logic Pro, with a live check of MIDI and audio");
    setupButton.onClick = [this]
    { setupButtonClicked(); };
    // Standalone replaces the text, tooltip and click handler set just above, so this button opens
    // audio and MIDI settings instead of the setup panel.
    if (standalone)
    {
        setupButton.setButtonText ("Audio & MIDI");
        setupButton.setTooltip ("Choose your audio interface, input, outputs, MIDI devices and buffer size");
        setupButton.onClick = [this]
        { audioMidiButtonClicked(); };
    }
    addAndMakeVisible (setupButton);

    styleLabel (statusLabel, makeFont (400, 12.0f, 0.0f), textLight, juce::Justification::centredLeft);
    addAndMakeVisible (statusLabel);

    for (auto* button : { &keysButton, &learnButton, &mapsButton, &resetButton })
    {
        setStyle (*button, defaultStyle);
        addAndMakeVisible (*button);
    }

    learnButton.setTooltip ("Arm MIDI Learn: set the knobs to a chord, click LEARN, then press a key/pad on your controller");
    mapsButton.setTooltip ("Show learned mappings");
    resetButton.setTooltip ("Reset to Qel defaults: clears all learned mappings, restores full Quorril behaviour");
    learnButton.onClick = [this]
    { learnButtonClicked(); };
    keysButton.setTooltip ("Play notes from your computer keyboard: A W S E D F T G Y H U J K = C to C, Z / X = octave. "
                           "Use with Learn to map chords to keys.");
    keysButton.onClick = [this]
    { keysButtonClicked(); };

    // If no settings file opens, musicalTyping keeps its default. setMusicalTyping applies it near
    // the end of the constructor.
    if (auto settings = openUiSettings())
        musicalTyping = settings->getBoolValue (musicalTypingKey, false);

    mapsButton.onClick = [this]
    { mapsButtonClicked(); };
    resetButton.onClick = [this]
    { resetButtonClicked(); };

    // The knob's range comes from the attached parameter; the tooltip only describes it.
    initGainKnob (inputGainKnob, inputGainCaption, "IN", "INPUT_GAIN",
                  "Input volume: how loud your instrument comes in (-24 to +12 dB). Double-click for 0 dB.",
                  inputGainAttachment);
    initGainKnob (outputGainKnob, outputGainCaption, "OUT", "OUTPUT_GAIN",
                  "Output volume: how loud everything comes out (-24 to +12 dB). Double-click for 0 dB.",
                  outputGainAttachment);

    mixSlider.setSliderStyle (juce::Slider::LinearHorizontal);
    mixSlider.setTextBoxStyle (juce::Slider::TextBoxRight, false, 56, 22);
    mixSlider.setColour (juce::Slider::textBoxTextColourId, accent);
    mixSlider.setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);
    addAndMakeVisible (mixSlider);
    // The text functions are set after the attachment, and updateText then shows the attached
    // value as a percentage.
    mixAttachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (processorRef.parameters, "DRYWET", mixSlider);
    mixSlider.textFromValueFunction = percentTextFromValue;
    mixSlider.valueFromTextFunction = percentValueFromText;
    mixSlider.updateText();

    mixCaption.setText ("DRY / WET", juce::dontSendNotification);
    styleLabel (mixCaption, makeFont (600, 11.0f, 0.8f), textWhite, juce::Justification::centredLeft);
    addAndMakeVisible (mixCaption);

    setStyle (hearMeButton, defaultStyle);
    hearMeButton.setClickingTogglesState (true);
    hearMeButton.setTooltip ("On: your instrument always comes through at full volume, and the slider sets how loud the "
                             "harmonies are. Off: classic dry/wet mix.");
    addAndMakeVisible (hearMeButton);
    // The attachment keeps the toggle in step with HEAR_ME, and onStateChange keeps the slider's
    // caption matching it.
    hearMeAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (processorRef.parameters, "HEAR_ME", hearMeButton);
    hearMeButton.onStateChange = [this]
    { hearMeToggled(); };
    // Sets the caption once here, since the attachment may already have turned the button on.
    updateHearMeCaption();

    addAndMakeVisible (inputLevelBar);
    addAndMakeVisible (outputLevelBar);

    footerLabel.setText ("Tessivox v" + juce::String (qel::UpdateChecker::currentVersion), juce::dontSendNotification);
    styleLabel (footerLabel, makeFont (400, 10.5f, 0.0f), textDim, juce::Justification::centredLeft);
    addAndMakeVisible (footerLabel);

    updateButton.setColour (juce::TextButton::buttonColourId, amber);
    updateButton.setColour (juce::TextButton::textColourOffId, background);
    updateButton.setTooltip ("A new version of Qel Tessivox is available. Click to open the download page.");
    updateButton.onClick = [this]
    { updateButtonClicked(); };
    // Added as a hidden child: it is laid out like the others but not shown until made visible.
    addChildComponent (updateButton);
    updateButton.setVisible (false);

    setWantsKeyboardFocus (true);
    // The starting revision lets later changes to the mapping table be detected by comparison.
    lastSeenRevision = processorRef.mappingTable.revision.load();

    initVoiceCard (voiceCards[0], "VOICE A", "INTERVAL_A", "MUTE_A", "CENTS_A");
    initVoiceCard (voiceCards[1], "VOICE B", "INTERVAL_B", "MUTE_B", "CENTS_B");
    initVoiceCard (voiceCards[2], "VOICE C", "INTERVAL_C", "MUTE_C", "CENTS_C");
    initVoiceCard (voiceCards[3], "VOICE D", "INTERVAL_D", "MUTE_D", "CENTS_D");

    processorRef.updateChecker.checkIfDue();

    if (auto settings = openUiSettings())
        firstRunPending = ! settings->getBoolValue (standalone ? standaloneAudioDoneKey : onboardingDoneKey, false);

    setMusicalTyping (musicalTyping);
    // 33 ms gives about 30 ticks a second.
    startTimer (33);
}

QelHarmonizerPluginAudioProcessorEditor::~QelHarmonizerPluginAudioProcessorEditor()
{
    // Typing notes are released first and the panels destroyed next; the look-and-feel is detached
    // only after that.
    releaseTypingNotes();
    setupPanel.reset();
    mappingsPanel.reset();
    setLookAndFeel (nullptr);
}

bool QelHarmonizerPluginAudioProcessorEditor::isStandaloneBuild() const { return isStandaloneWrapper(); }

void QelHarmonizerPluginAudioProcessorEditor::resized()
{
    const auto w = getWidth();
    const auto c = isStandaloneBuild() ? standaloneSetupWidth : pluginSetupWidth;

    brandLabel.setBounds (77, 8, 320, 14);
    titleLabel.setBounds (76, 21, 320, 26);
    subtitleLabel.setBounds (77, 47, 340, 16);
    setupGuidesButton.setBounds (w - 138, 24, 118, 26);
    // Sits 106 pixels left of the guides button, and is positioned even when not shown.
    recordButton.setBounds (setupGuidesButton.getX() - 106, 24, 96, 26);
    // Spans the same 50-pixel band as the status boxes, with a width that depends on the build.
    setupButton.setBounds (w - c - 20, 84, c, 50);

    for (int i = 0; i < (int) voiceCards.size(); ++i)
        layoutVoiceCard (voiceCards[(size_t) i], i);

    // Strip buttons are placed right to left from the edge. The status label fills x 50 up to 286
    // pixels short of the right edge, just left of the keys button.
    resetButton.setBounds (w - 84, 439, 58, 26);
    mapsButton.setBounds (w - 142, 439, 52, 26);
    learnButton.setBounds (w - 216, 439, 68, 26);
    keysButton.setBounds (w - 278, 439, 56, 26);
    statusLabel.setBounds (50, 434, w - 336, 36);

    // Each open panel gets one rectangle, from y 148 to 470, which covers the cards and the strip.
    if (mappingsPanel != nullptr)
        mappingsPanel->setBounds (getPanelBounds());
    if (setupPanel != nullptr)
        setupPanel->setBounds (getPanelBounds());
    if (audioMidiPanel != nullptr)
        audioMidiPanel->setBounds (getPanelBounds());

    inputLevelBar.setBounds (20, 488, 6, 50);
    outputLevelBar.setBounds (w - 26, 488, 6, 50);
    inputGainCaption.setBounds (32, 486, 48, 14);
    inputGainKnob.setBounds (32, 500, 48, 40);
    outputGainCaption.setBounds (w - 80, 486, 48, 14);
    outputGainKnob.setBounds (w - 80, 500, 48, 40);
    mixCaption.setBounds (98, 488, 140, 18);
    hearMeButton.setBounds (w - 184, 486, 90, 20);
    mixSlider.setBounds (94, 508, w - 188, 30);
    footerLabel.setBounds (20, 556, 320, 16);
    updateButton.setBounds (w - 236, 552, 134, 22);
}

juce::Rectangle<int> QelHarmonizerPluginAudioProcessorEditor::getCardBounds (int index) const
{
    // Four cards with three 12-pixel gaps inside 20-pixel margins. At width 720, each card is (720
    // - 76) / 4 = 161 pixels wide.
    const auto cw = (getWidth() - 76) / 4;
    return { 20 + index * (cw + 12), 148, cw, 274 };
}

juce::Rectangle<int> QelHarmonizerPluginAudioProcessorEditor::getStatusBoxBounds (int index) const
{
    const auto s = isStandaloneBuild() ? standaloneSetupWidth : pluginSetupWidth;
    // Three boxes with 10-pixel gaps, left of the setup button. In a plug-in at width 720, each
    // box is (720 - 72 - 70) / 3 = 192 pixels wide.
    const auto bw = (getWidth() - s - 70) / 3;
    return { 20 + index * (bw + 10), 84, bw, 50 };
}

juce::Rectangle<int> QelHarmonizerPluginAudioProcessorEditor::getPanelBounds() const { return { 20, 148, getWidth() - 40, 322 }; }

juce::Rectangle<int> QelHarmonizerPluginAudioProcessorEditor::getStripBounds() const { return { 20, 434, getWidth() - 40, 36 }; }

juce::String QelHarmonizerPluginAudioProcessorEditor::gainTextFromValue (double value)
{
    // One decimal place, with a "+" only above 0.05: 3 gives "+3.0 dB", 0.04 gives "0.0 dB", and
    // -2.5 gives "-2.5 dB".
    return (value > 0.05 ? "+" : "") + juce::String (value, 1) + " dB";
}

juce::String QelHarmonizerPluginAudioProcessorEditor::percentTextFromValue (double value)
{
    // Rounded to a whole percent: 49.6 gives "50%".
    return juce::String (juce::roundToInt (value)) + "%";
}

double QelHarmonizerPluginAudioProcessorEditor::percentValueFromText (const juce::String& text)
{
    // Typed text is clamped to 0 to 100: "150%" gives 100, and "abc" gives 0.
    return juce::jlimit (0.0, 100.0, readLeadingNumber (text));
}

void QelHarmonizerPluginAudioProcessorEditor::styleLabel (juce::Label& label, const juce::Font& font, juce::Colour colour,
                                                          juce::Justification justification)
{
    label.setFont (font);
    label.setColour (juce::Label::textColourId, colour);
    // A transparent background lets the editor's painted backdrop show through behind the label.
    label.setColour (juce::Label::backgroundColourId, juce::Colours::transparentBlack);
    label.setJustificationType (justification);
}

void QelHarmonizerPluginAudioProcessorEditor::initGainKnob (juce::Slider& knob, juce::Label& caption, const juce::String& captionText,
                                                            const juce::String& parameterId, const juce::String& tooltip,
                                                            std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment>& attachment)
{
    knob.setSliderStyle (juce::Slider::RotaryVerticalDrag);
    knob.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    // The value pops up while dragging and on hover, parented to the editor, and hides 2000 ms
    // after hovering stops.
    knob.setPopupDisplayEnabled (true, true, this, 2000);
    knob.setTooltip (tooltip);
    addAndMakeVisible (knob);

    // The old attachment is released before the new one is made, so only one attachment binds the
    // knob at a time.
    attachment.reset();
    attachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (processorRef.parameters, parameterId, knob);
    // A double-click returns to 0, which the dB text shows as "0.0 dB".
    knob.setDoubleClickReturnValue (true, 0.0);
    knob.textFromValueFunction = gainTextFromValue;

    caption.setText (captionText, juce::dontSendNotification);
    styleLabel (caption, qel::ui::makeFont (600, 11.0f, 0.8f), qel::ui::textWhite, juce::Justification::centred);
    addAndMakeVisible (caption);
}

void QelHarmonizerPluginAudioProcessorEditor::updateHearMeCaption()
{
    const auto on = hearMeButton.getToggleState();
    // The on colours are reapplied on every call, whichever state the button is in.
    hearMeButton.setColour (juce::TextButton::buttonOnColourId, qel::ui::accent);
    hearMeButton.setColour (juce::TextButton::textColourOnId, qel::ui::background);
    mixCaption.setText (on ? "HARMONY LEVEL" : "DRY / WET", juce::dontSendNotification);
}

void QelHarmonizerPluginAudioProcessorEditor::hearMeToggled() { updateHearMeCaption(); }

bool QelHarmonizerPluginAudioProcessorEditor::isTextEditorFocused()
{
    // True while any TextEditor holds keyboard focus, such as a slider's typed value box.
    return dynamic_cast<juce::TextEditor*> (juce::Component::getCurrentlyFocusedComponent()) != nullptr;
}

// The processor's one reach into the editor lives here, so nothing under processor/ depends on the UI.
juce::AudioProcessorEditor* QelHarmonizerPluginAudioProcessor::createEditor()
{
    // The host takes ownership of the returned editor.
    return new QelHarmonizerPluginAudioProcessorEditor (*this);
}
