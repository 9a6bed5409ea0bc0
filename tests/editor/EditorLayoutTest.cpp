/*
 * Pins the editor's construction. It checks where every child sits in the standalone and plug-in
 * flavours and the shared layout rectangles. It covers the texts, fonts, colours, tooltips and
 * slider setup of each control, and what is restored from the UI settings. It also tests the
 * static text parsing and formatting functions, the two-way links between controls and parameters,
 * and that closing the editor ends held typing notes. Each test builds its own EditorFixture, or a
 * processor and editor directly when the editor's timer or the processor's state before
 * construction matters. The layout rows find each child through an accessor, so one table covers
 * editor members and voice card parts alike.
 */
#include "editor/EditorFixture.h"
#include "editor/UiSettings.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <functional>

namespace qel::test
{
namespace
{
using Editor = QelHarmonizerPluginAudioProcessorEditor;
using Rect = juce::Rectangle<int>;

// One expected child placement: a name for failure messages, an accessor that finds the child in
// an editor, and the child's bounds in each flavour.
struct Placement
{
    const char* name;
    std::function<juce::Component&(Editor&)> child;
    Rect standalone;
    Rect plugin;
};

// Turns a pointer to an editor member into an accessor; the member's type must convert to
// juce::Component&.
template <typename Member>
std::function<juce::Component&(Editor&)> member (Member Editor::*m)
{
    // The member pointer is captured by value, and the returned reference is valid only while the
    // editor lives.
    return [m] (Editor& e) -> juce::Component&
    { return e.*m; };
}

// Reaches a part of the voice card at this index, which must be 0 to 3 to match the four cards
// built below.
std::function<juce::Component&(Editor&)> cardChild (int index, std::function<juce::Component&(ui::VoiceCard&)> part)
{
    return [index, part] (Editor& e) -> juce::Component&
    { return part (e.voiceCards[(size_t) index]); };
}

// The 22 named rows come first, then eight rows per card. A card part's row number in a failure
// message is 22 + 8 × card + part, so card 1's intervalKnob is row 31.
std::vector<Placement> placements()
{
    // Only setupButton differs between flavours. Both versions end at x = 700 (596 + 104 and 628 +
    // 72), the panel's right edge.
    std::vector<Placement> table {
        { "brandLabel", member (&Editor::brandLabel), { 77, 8, 320, 14 }, { 77, 8, 320, 14 } },
        { "titleLabel", member (&Editor::titleLabel), { 76, 21, 320, 26 }, { 76, 21, 320, 26 } },
        { "subtitleLabel", member (&Editor::subtitleLabel), { 77, 47, 340, 16 }, { 77, 47, 340, 16 } },
        { "setupGuidesButton", member (&Editor::setupGuidesButton), { 582, 24, 118, 26 }, { 582, 24, 118, 26 } },
        { "recordButton", member (&Editor::recordButton), { 476, 24, 96, 26 }, { 476, 24, 96, 26 } },
        { "setupButton", member (&Editor::setupButton), { 596, 84, 104, 50 }, { 628, 84, 72, 50 } },
        { "resetButton", member (&Editor::resetButton), { 636, 439, 58, 26 }, { 636, 439, 58, 26 } },
        { "mapsButton", member (&Editor::mapsButton), { 578, 439, 52, 26 }, { 578, 439, 52, 26 } },
        { "learnButton", member (&Editor::learnButton), { 504, 439, 68, 26 }, { 504, 439, 68, 26 } },
        { "keysButton", member (&Editor::keysButton), { 442, 439, 56, 26 }, { 442, 439, 56, 26 } },
        { "statusLabel", member (&Editor::statusLabel), { 50, 434, 384, 36 }, { 50, 434, 384, 36 } },
        { "inputLevelBar", member (&Editor::inputLevelBar), { 20, 488, 6, 50 }, { 20, 488, 6, 50 } },
        { "outputLevelBar", member (&Editor::outputLevelBar), { 694, 488, 6, 50 }, { 694, 488, 6, 50 } },
        { "inputGainCaption", member (&Editor::inputGainCaption), { 32, 486, 48, 14 }, { 32, 486, 48, 14 } },
        { "inputGainKnob", member (&Editor::inputGainKnob), { 32, 500, 48, 40 }, { 32, 500, 48, 40 } },
        { "outputGainCaption", member (&Editor::outputGainCaption), { 640, 486, 48, 14 }, { 640, 486, 48, 14 } },
        { "outputGainKnob", member (&Editor::outputGainKnob), { 640, 500, 48, 40 }, { 640, 500, 48, 40 } },
        { "mixCaption", member (&Editor::mixCaption), { 98, 488, 140, 18 }, { 98, 488, 140, 18 } },
        { "hearMeButton", member (&Editor::hearMeButton), { 536, 486, 90, 20 }, { 536, 486, 90, 20 } },
        { "mixSlider", member (&Editor::mixSlider), { 94, 508, 532, 30 }, { 94, 508, 532, 30 } },
        { "footerLabel", member (&Editor::footerLabel), { 20, 556, 320, 16 }, { 20, 556, 320, 16 } },
        { "updateButton", member (&Editor::updateButton), { 484, 552, 134, 22 }, { 484, 552, 134, 22 } },
    };

    // Cards at x = 20, 193, 366 and 539, each 161 wide.
    for (int i = 0; i < 4; ++i)
    {
        // Each part's x is relative to its card's left edge; valueLabel at x + 4, 153 wide, leaves
        // 4 pixels on each side of the 161-wide card.
        const auto x = 20 + i * 173;
        const std::vector<std::pair<std::function<juce::Component&(ui::VoiceCard&)>, Rect>> parts {
            { [] (ui::VoiceCard& c) -> juce::Component&
              { return c.titleLabel; },
              { x + 30, 158, 121, 18 } },
            { [] (ui::VoiceCard& c) -> juce::Component&
              { return c.intervalKnob; },
              { x + 28, 184, 92, 92 } },
            { [] (ui::VoiceCard& c) -> juce::Component&
              { return c.levelBar; },
              { x + 130, 200, 6, 60 } },
            { [] (ui::VoiceCard& c) -> juce::Component&
              { return c.valueLabel; },
              { x + 4, 280, 153, 34 } },
            { [] (ui::VoiceCard& c) -> juce::Component&
              { return c.nameLabel; },
              { x + 4, 314, 153, 14 } },
            { [] (ui::VoiceCard& c) -> juce::Component&
              { return c.centsCaption; },
              { x + 8, 330, 145, 14 } },
            { [] (ui::VoiceCard& c) -> juce::Component&
              { return c.centsSlider; },
              { x + 8, 344, 145, 26 } },
            { [] (ui::VoiceCard& c) -> juce::Component&
              { return c.muteButton; },
              { x + 44, 374, 72, 24 } },
        };
        for (const auto& [part, rect] : parts)
            table.push_back ({ "voice card child", cardChild (i, part), rect, rect });
    }
    return table;
}
} // namespace

TEST (EditorLayout, EveryChildSitsInItsRectangleInBothFlavours)
{
    for (auto flavour : { Flavour::standalone, Flavour::plugin })
    {
        EditorFixture f (flavour);
        auto& e = *f.editor;
        // The editor is 720 by 584 in both flavours.
        ASSERT_EQ (e.getWidth(), 720);
        ASSERT_EQ (e.getHeight(), 584);

        int index = 0;
        for (const auto& p : placements())
        {
            auto& child = p.child (e);
            EXPECT_EQ (child.getBounds(), flavour == Flavour::standalone ? p.standalone : p.plugin)
                << p.name << " (row " << index << ")";
            // The plug-in flavour still gives recordButton its bounds but does not add it to the
            // editor.
            const auto added = flavour == Flavour::standalone || juce::String (p.name) != "recordButton";
            EXPECT_EQ (child.getParentComponent(), added ? &e : nullptr) << p.name << " (row " << index << ")";
            ++index;
        }
    }
}

TEST (EditorLayout, SharedRectanglesOfBothFlavours)
{
    struct Case
    {
        Flavour flavour;
        std::array<Rect, 3> boxes;
    };
    // Standalone boxes are 182 wide with 10-pixel gaps and end at 586, ten short of that flavour's
    // setupButton at 596. Plug-in boxes are 192 wide and end at 616, twelve short of its narrower
    // setupButton at 628.
    const Case cases[] {
        { Flavour::standalone, { Rect { 20, 84, 182, 50 }, Rect { 212, 84, 182, 50 }, Rect { 404, 84, 182, 50 } } },
        { Flavour::plugin, { Rect { 20, 84, 192, 50 }, Rect { 222, 84, 192, 50 }, Rect { 424, 84, 192, 50 } } },
    };

    for (const auto& c : cases)
    {
        EditorFixture f (c.flavour);
        auto& e = *f.editor;
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ (e.getStatusBoxBounds (k), c.boxes[(size_t) k]) << k;
        // Four 161-wide cards with 12-pixel gaps fill the 680-wide panel: 4 × 161 + 3 × 12 = 680.
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ (e.getCardBounds (i), Rect (20 + i * 173, 148, 161, 274)) << i;
        EXPECT_EQ (e.getPanelBounds(), Rect (20, 148, 680, 322));
        EXPECT_EQ (e.getStripBounds(), Rect (20, 434, 680, 36));
    }
}

TEST (EditorLayout, FlavoursDifferInTheSetupButtonAndTheRecordButton)
{
    struct Case
    {
        Flavour flavour;
        const char* setupText;
        const char* setupTooltip;
        bool recordShown;
    };
    const Case cases[] {
        { Flavour::standalone, "Audio & MIDI", "Choose your audio interface, input, outputs, MIDI devices and buffer size", true },
        { Flavour::plugin, "Setup", "Step-by-step setup for Ableton Live and Logic Pro, with a live check of MIDI and audio", false },
    };

    for (const auto& c : cases)
    {
        EditorFixture f (c.flavour);
        auto& e = *f.editor;
        EXPECT_EQ (e.setupButton.getButtonText(), c.setupText);
        EXPECT_EQ (e.setupButton.getTooltip(), c.setupTooltip);
        EXPECT_EQ (e.recordButton.isVisible(), c.recordShown);
        // The record button is checked both for visibility and for having the editor as its
        // parent.
        EXPECT_EQ (e.recordButton.getParentComponent() == &e, c.recordShown);
        // The update button starts hidden in both flavours.
        EXPECT_FALSE (e.updateButton.isVisible());
    }
}

TEST (EditorConstruction, LabelsHaveTheirTextsFontsAndColours)
{
    struct Case
    {
        juce::Label Editor::*label;
        juce::String text;
        int weight;
        float height;
        float tracking;
        juce::Colour colour;
        juce::Justification justification;
    };
    const auto left = juce::Justification::centredLeft;
    const auto centred = juce::Justification::centred;
    // Tracking is given as isFont takes it, which divides it by the height to get the kerning
    // factor.
    const Case cases[] {
        { &Editor::brandLabel, "ORLUMEN", 600, 10.0f, 0.8f, ui::accent, left },
        { &Editor::titleLabel, "TESSIVOX", 800, 24.0f, -1.0f, ui::textWhite, left },
        { &Editor::subtitleLabel, juce::String::fromUTF8 ("4-voice pitch harmonizer \xc2\xb7 CC 11\xe2\x80\x93"
                                                          "14 \xc2\xb7 MIDI Learn"),
          400, 11.5f, 0.0f, ui::textDim, left },
        { &Editor::statusLabel, "", 400, 12.0f, 0.0f, ui::textLight, left },
        { &Editor::mixCaption, "HARMONY LEVEL", 600, 11.0f, 0.8f, ui::textWhite, left }, // the standalone starts with Hear me on
        { &Editor::inputGainCaption, "IN", 600, 11.0f, 0.8f, ui::textWhite, centred },
        { &Editor::outputGainCaption, "OUT", 600, 11.0f, 0.8f, ui::textWhite, centred },
        { &Editor::footerLabel, "Tessivox v1.5.1", 400, 10.5f, 0.0f, ui::textDim, left },
    };

    EditorFixture f;
    auto& e = *f.editor;
    // The editor keeps the subtitle in subtitleText as well as in the label.
    EXPECT_EQ (e.subtitleText, cases[2].text);

    for (const auto& c : cases)
    {
        const auto& label = e.*c.label;
        SCOPED_TRACE (c.text);
        EXPECT_EQ (label.getText(), c.text);
        EXPECT_TRUE (isFont (label.getFont(), c.weight, c.height, c.tracking));
        EXPECT_EQ (label.findColour (juce::Label::textColourId), c.colour);
        // Every label has a fully transparent background.
        EXPECT_EQ (label.findColour (juce::Label::backgroundColourId), juce::Colour (0x00000000));
        EXPECT_EQ (label.getJustificationType(), c.justification);
        EXPECT_TRUE (label.isVisible());
    }
}

TEST (EditorConstruction, ButtonsHaveTheirTextsStylesAndTooltips)
{
    struct Case
    {
        juce::TextButton Editor::*button;
        const char* text;
        int style;
        const char* tooltip;
    };
    const Case cases[] {
        { &Editor::setupGuidesButton, "Setup guides", 2, "Open the Qel setup guides" },
        { &Editor::recordButton, nullptr, 0, "Record what you hear (your instrument + harmonies) to a WAV in Music > Qel Tessivox" },
        { &Editor::learnButton, "Learn", 0, "Arm MIDI Learn: set the knobs to a chord, click LEARN, then press a key/pad on your controller" },
        { &Editor::mapsButton, "Maps", 0, "Show learned mappings" },
        { &Editor::resetButton, "Reset", 0, "Reset to Qel defaults: clears all learned mappings, restores full Quorril behaviour" },
        { &Editor::keysButton, "Keys", 0, "Play notes from your computer keyboard: A W S E D F T G Y H U J K = C to C, Z / X = octave. Use with Learn to map chords to keys." },
        { &Editor::hearMeButton, "Hear me", 0, "On: your instrument always comes through at full volume, and the slider sets how loud the harmonies are. Off: classic dry/wet mix." },
        { &Editor::updateButton, "Update available", 0, "A new version of Qel Tessivox is available. Click to open the download page." },
    };

    EditorFixture f;
    auto& e = *f.editor;
    for (const auto& c : cases)
    {
        auto& button = e.*c.button;
        SCOPED_TRACE (c.tooltip);
        // recordButton's text is left unchecked; only its style and tooltip are compared.
        if (c.text != nullptr)
        {
            EXPECT_EQ (button.getButtonText(), c.text);
        }
        EXPECT_EQ (ui::getStyle (button), c.style);
        EXPECT_EQ (button.getTooltip(), c.tooltip);
    }

    // The update button carries no style property and gets its amber and background colours set
    // directly.
    EXPECT_FALSE (e.updateButton.getProperties().contains (ui::styleProperty));
    EXPECT_EQ (e.updateButton.findColour (juce::TextButton::buttonColourId), ui::amber);
    EXPECT_EQ (e.updateButton.findColour (juce::TextButton::textColourOffId), ui::background);
    EXPECT_TRUE (e.hearMeButton.getClickingTogglesState());
    // The editor itself wants keyboard focus.
    EXPECT_TRUE (e.getWantsKeyboardFocus());
}

TEST (EditorConstruction, SlidersAreBuiltForTheirJob)
{
    EditorFixture f;
    auto& e = *f.editor;

    EXPECT_EQ (e.mixSlider.getSliderStyle(), juce::Slider::LinearHorizontal);
    EXPECT_EQ (e.mixSlider.getTextBoxPosition(), juce::Slider::TextBoxRight);
    EXPECT_EQ (e.mixSlider.getTextBoxWidth(), 56);
    EXPECT_EQ (e.mixSlider.getTextBoxHeight(), 22);
    EXPECT_TRUE (e.mixSlider.isTextBoxEditable());
    EXPECT_EQ (e.mixSlider.findColour (juce::Slider::textBoxTextColourId), ui::accent);
    EXPECT_EQ (e.mixSlider.findColour (juce::Slider::textBoxOutlineColourId), juce::Colour (0x00000000));
    // The box rounds to whole percent, so 49.6 shows as 50%, and the parser ignores spaces and the
    // percent sign.
    EXPECT_EQ (e.mixSlider.getTextFromValue (49.6), "50%");
    EXPECT_EQ (e.mixSlider.getValueFromText (" 75 % "), 75.0);

    for (auto* knob : { &e.inputGainKnob, &e.outputGainKnob })
    {
        EXPECT_EQ (knob->getSliderStyle(), juce::Slider::RotaryVerticalDrag);
        EXPECT_EQ (knob->getTextBoxPosition(), juce::Slider::NoTextBox);
        EXPECT_TRUE (knob->isDoubleClickReturnEnabled());
        EXPECT_EQ (knob->getDoubleClickReturnValue(), 0.0);
        // Gain text shows one decimal, with a plus sign above zero and none at zero.
        EXPECT_EQ (knob->getTextFromValue (0.1), "+0.1 dB");
        EXPECT_EQ (knob->getTextFromValue (0.0), "0.0 dB");
        EXPECT_EQ (knob->getMinimum(), -24.0);
        EXPECT_EQ (knob->getMaximum(), 12.0);
    }
    EXPECT_EQ (e.inputGainKnob.getTooltip(), "Input volume: how loud your instrument comes in (-24 to +12 dB). Double-click for 0 dB.");
    EXPECT_EQ (e.outputGainKnob.getTooltip(), "Output volume: how loud everything comes out (-24 to +12 dB). Double-click for 0 dB.");
}

TEST (EditorConstruction, LogoIsTheEmbeddedPicture)
{
    EditorFixture f;
    ASSERT_TRUE (f.editor->logo.isValid());
    EXPECT_EQ (f.editor->logo.getWidth(), 1254);
    EXPECT_EQ (f.editor->logo.getHeight(), 1254);
}

TEST (EditorConstruction, RestoresTypingAndFirstRunFromTheUiSettings)
{
    struct Case
    {
        Flavour flavour;
        const char* storedKey; // nullptr: a fresh machine
        bool typingStored;
        bool typing;
        bool firstRun;
    };
    // A fresh machine leaves typing off and first run pending in both flavours. The standalone
    // counts only standaloneAudioDoneKey as done, and the plug-in counts only onboardingDoneKey.
    // The other flavour's key leaves first run pending.
    const Case cases[] {
        { Flavour::standalone, nullptr, false, false, true },
        { Flavour::plugin, nullptr, false, false, true },
        { Flavour::standalone, ui::standaloneAudioDoneKey, true, true, false },
        { Flavour::standalone, ui::onboardingDoneKey, false, false, true },
        { Flavour::plugin, ui::onboardingDoneKey, true, true, false },
        { Flavour::plugin, ui::standaloneAudioDoneKey, false, false, true },
    };

    for (const auto& c : cases)
    {
        clearUserFolders();
        if (c.storedKey != nullptr)
        {
            ui::writeUiValue (c.storedKey, true);
            // The typing choice is stored only alongside a done key, so a fresh case has no stored
            // typing at all.
            ui::writeUiValue (ui::musicalTypingKey, c.typingStored);
        }

        EditorFixture f (c.flavour);
        SCOPED_TRACE (c.storedKey == nullptr ? "fresh" : c.storedKey);
        EXPECT_EQ (f.editor->musicalTyping, c.typing);
        EXPECT_EQ (f.editor->firstRunPending, c.firstRun);
    }
    // Cleared again so later tests do not start with the last row's settings.
    clearUserFolders();
}

TEST (EditorConstruction, RemembersTheMappingRevisionAndHidesAKnownUpdate)
{
    // Built without EditorFixture so the editor's timer is left running.
    auto processor = makeProcessor (Flavour::standalone);
    processor->mappingTable.revision = 7;
    // The update is known before the editor exists, yet the editor still starts with the button
    // hidden.
    processor->updateChecker.updateAvailable = true;

    Editor editor (*processor);
    EXPECT_EQ (editor.lastSeenRevision, 7);
    EXPECT_FALSE (editor.updateButton.isVisible());
    // A directly built editor runs its 33 ms timer, which EditorFixture would have stopped.
    EXPECT_TRUE (editor.isTimerRunning());
    EXPECT_EQ (editor.getTimerInterval(), 33);
}

TEST (EditorTextFunctions, GainText)
{
    // Values keep one decimal, with a plus sign above zero and none at zero.
    const std::pair<double, const char*> cases[] {
        { 3.0, "+3.0 dB" },
        { 0.0, "0.0 dB" },
        { -6.5, "-6.5 dB" },
        { 12.0, "+12.0 dB" },
        { 0.1, "+0.1 dB" },
        { 0.05, "0.1 dB" },
        { -24.0, "-24.0 dB" },
    };
    for (const auto& [value, text] : cases)
        EXPECT_EQ (Editor::gainTextFromValue (value), text) << value;
}

TEST (EditorTextFunctions, PercentTextAndParse)
{
    EXPECT_EQ (Editor::percentTextFromValue (50.0), "50%");
    EXPECT_EQ (Editor::percentTextFromValue (49.6), "50%");
    EXPECT_EQ (Editor::percentTextFromValue (0.0), "0%");

    // Parsed values are clamped to 0 to 100, and text that does not start with a number reads as
    // 0, so 150 gives 100 and -5 gives 0. Trailing percent signs are ignored.
    const std::pair<const char*, double> cases[] {
        { "75", 75.0 },
        { "75%", 75.0 },
        { " 75 % ", 75.0 },
        { "150", 100.0 },
        { "-5", 0.0 },
        { "abc", 0.0 },
        { "12.5%%", 12.5 },
        { "", 0.0 },
    };
    for (const auto& [text, value] : cases)
        EXPECT_EQ (Editor::percentValueFromText (text), value) << text;
}

TEST (EditorTextFunctions, CentsTextAndParse)
{
    // Cents show as whole numbers with a plus sign above zero; 0.4 rounds to 0.
    const std::pair<double, const char*> texts[] { { 12.0, "+12" }, { 0.0, "0" }, { -50.0, "-50" }, { -7.0, "-7" }, { 0.4, "0" } };
    for (const auto& [value, text] : texts)
        EXPECT_EQ (Editor::centsTextFromValue (value), text) << value;

    // Parsing keeps signs and digits and clamps to ±50. So 12.5 reads as 125 and becomes 50, and
    // 1-2 gives 1. The huge values end at 50 and -50.
    const std::pair<const char*, double> parses[] {
        { "+12", 12.0 },
        { "-", 0.0 },
        { "abc", 0.0 },
        { "1-2", 1.0 },
        { "75", 50.0 },
        { "12.5", 50.0 },
        { "-7 cents", -7.0 },
        { " - 3", -3.0 },
        { "4294967295", 50.0 },
        { "-99999999999999999999", -50.0 },
    };
    for (const auto& [text, value] : parses)
        EXPECT_EQ (Editor::centsValueFromText (text), value) << text;
}

/** Types text into a slider's box as the player does, then leaves the box. */
void typeInto (juce::Slider& slider, const juce::String& text)
{
    // showTextBox opens the slider's text editor; the test expects the slider's first child to be
    // its label.
    slider.showTextBox();
    auto* box = dynamic_cast<juce::Label*> (slider.getChildComponent (0));
    // A fatal assertion in a void helper returns from the helper only, and the calling test
    // carries on.
    ASSERT_NE (box, nullptr);
    auto* editor = box->getCurrentTextEditor();
    ASSERT_NE (editor, nullptr);
    editor->setText (text, false);
    // Passing false keeps the typed text, so the label commits it to the slider, as leaving the
    // box does.
    box->hideEditor (false);
}

TEST (EditorTextFunctions, AnyTypedTextGivesAFiniteValueInRange)
{
    struct Case
    {
        const char* text;
        double mix, cents;
    };
    // A text that does not start with a number reads as 0; the cents keep only signs and digits.
    const Case cases[] {
        { "nan", 0.0, 0.0 },
        { "-nan %", 0.0, 0.0 },
        { "inf", 0.0, 0.0 },
        { "-inf", 0.0, 0.0 },
        { "1e999", 100.0, 50.0 },
        { "", 0.0, 0.0 },
        { "abc", 0.0, 0.0 },
        { "50", 50.0, 50.0 },
        { "37.25%", 37.25, 50.0 },
        { "-1e999", 0.0, -50.0 },
    };

    EditorFixture f;
    auto& cents = f.editor->voiceCards[0].centsSlider;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        EXPECT_EQ (Editor::percentValueFromText (c.text), c.mix);
        EXPECT_EQ (Editor::centsValueFromText (c.text), c.cents);

        // Through the boxes into the parameters, from values that differ from the expected ones.
        setParameter (*f.processor, "DRYWET", 80.0f);
        setParameter (*f.processor, "CENTS_A", 7.0f);
        typeInto (f.editor->mixSlider, c.text);
        typeInto (cents, c.text);
        // Even 1e999 and -1e999 land on 100 and 0 for the mix, so none of these texts leaves a
        // parameter infinite or NaN.
        EXPECT_FLOAT_EQ (getParameter (*f.processor, "DRYWET"), (float) c.mix);
        EXPECT_FLOAT_EQ (getParameter (*f.processor, "CENTS_A"), (float) c.cents);
    }
}

TEST (EditorAttachments, ControlsAndParametersFollowEachOther)
{
    struct Case
    {
        const char* id;
        std::function<juce::Slider&(Editor&)> slider;
        float parameterValue;
        double controlValue;
    };
    const Case cases[] {
        { "DRYWET", [] (Editor& e) -> juce::Slider&
          { return e.mixSlider; },
          25.0f, 80.0 },
        { "INPUT_GAIN", [] (Editor& e) -> juce::Slider&
          { return e.inputGainKnob; },
          -6.5f, 3.0 },
        { "OUTPUT_GAIN", [] (Editor& e) -> juce::Slider&
          { return e.outputGainKnob; },
          4.0f, -12.0 },
        { "INTERVAL_A", [] (Editor& e) -> juce::Slider&
          { return e.voiceCards[0].intervalKnob; },
          7.0f, -5.0 },
        { "INTERVAL_D", [] (Editor& e) -> juce::Slider&
          { return e.voiceCards[3].intervalKnob; },
          -24.0f, 12.0 },
        { "CENTS_B", [] (Editor& e) -> juce::Slider&
          { return e.voiceCards[1].centsSlider; },
          12.0f, -30.0 },
        { "CENTS_C", [] (Editor& e) -> juce::Slider&
          { return e.voiceCards[2].centsSlider; },
          -50.0f, 50.0 },
    };

    EditorFixture f;
    auto& e = *f.editor;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        auto& slider = c.slider (e);
        // Setting the parameter moves the control at once, and a synchronous setValue then moves
        // the parameter back.
        setParameter (*f.processor, c.id, c.parameterValue);
        EXPECT_FLOAT_EQ ((float) slider.getValue(), c.parameterValue);

        slider.setValue (c.controlValue, juce::sendNotificationSync);
        EXPECT_FLOAT_EQ (getParameter (*f.processor, c.id), (float) c.controlValue);
    }

    for (int i = 0; i < 4; ++i)
    {
        auto& mute = e.voiceCards[(size_t) i].muteButton;
        // Builds MUTE_A to MUTE_D from the card index.
        const auto id = juce::String ("MUTE_") + (char) ('A' + i);
        setParameter (*f.processor, id, 0.0f);
        EXPECT_FALSE (mute.getToggleState()) << id;
        setParameter (*f.processor, id, 1.0f);
        EXPECT_TRUE (mute.getToggleState()) << id;
        mute.setToggleState (false, juce::sendNotificationSync);
        EXPECT_EQ (getParameter (*f.processor, id), 0.0f) << id;
    }
}

TEST (EditorAttachments, HearMeCaptionFollowsTheParameterBothWays)
{
    auto processor = makeProcessor (Flavour::standalone);
    // Set before the editor exists, so the editor's first state comes from the parameter rather
    // than from a click.
    setParameter (*processor, "HEAR_ME", 1.0f);
    auto editor = std::make_unique<Editor> (*processor);
    auto& e = *editor;

    // Restored on: the caption says so from the start.
    EXPECT_TRUE (e.hearMeButton.getToggleState());
    EXPECT_EQ (e.mixCaption.getText(), "HARMONY LEVEL");
    EXPECT_EQ (e.hearMeButton.findColour (juce::TextButton::buttonOnColourId), ui::accent);
    EXPECT_EQ (e.hearMeButton.findColour (juce::TextButton::textColourOnId), ui::background);

    // The host switches it off: no click needed.
    setParameter (*processor, "HEAR_ME", 0.0f);
    EXPECT_FALSE (e.hearMeButton.getToggleState());
    // Off shows the dry/wet caption.
    EXPECT_EQ (e.mixCaption.getText(), "DRY / WET");

    // A click switches it on and moves the parameter.
    e.hearMeButton.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_TRUE (e.hearMeButton.getToggleState());
    EXPECT_EQ (getParameter (*processor, "HEAR_ME"), 1.0f);
    EXPECT_EQ (e.mixCaption.getText(), "HARMONY LEVEL");

    // The editor goes before the processor it refers to.
    editor.reset();
}

TEST (EditorTeardown, ClosingTheEditorEndsHeldTypingNotes)
{
    auto processor = makeProcessor (Flavour::standalone);
    auto editor = std::make_unique<Editor> (*processor);
    const int notes[] { 60, 64, 67 };
    for (size_t slot = 0; slot < 3; ++slot)
    {
        processor->keyboardState.noteOn (1, notes[slot], 0.8f);
        // Every second slot is filled, each with its note number plus one; closing the editor must
        // then end exactly those keyboard-state notes.
        editor->heldTypingNotes[slot * 2] = notes[slot] + 1;
    }

    editor.reset();
    for (auto note : notes)
        EXPECT_FALSE (processor->keyboardState.isNoteOn (1, note)) << note;
}

} // namespace qel::test
