/*
 * Tests the setup guides and the onboarding panel: which host is recognised, which guide page each
 * DAW index opens, which DAW the panel opens on, how a pick is saved, how the steps and live-check
 * rows are drawn, when the panel repaints, and how the editor opens and closes it. Pixel checks
 * draw the expected text separately with JUCE and compare it against a snapshot of the panel at
 * fixed offsets. Clicks sent with triggerClick and the panel's close arrive later through the
 * message loop, so tests pump it before checking. The SetupGuidesLaunch class puts a recording
 * xdg-open script first on PATH so that browser launches can be read back from a file.
 */
#include "editor/OnboardingPanel.h"
#include "editor/EditorFixture.h"
#include "editor/Palette.h"
#include "editor/UiSettings.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <thread>
#include <utility>

namespace qel::test
{
namespace
{
using Host = juce::PluginHostType;
using ui::Daw;

// Runs the message loop for ms milliseconds so queued work has run before the next check, such as
// a triggerClick delivery or a deferred panel close.
void pump (int ms = 60)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
}

/** The value stored under key in the UI settings file on disk, read straight from its XML. */
std::optional<juce::String> storedUiValue (const juce::String& key)
{
    // Reads the file on disk rather than going through the settings object, so the checks see what
    // was actually saved. A missing or unparsable file gives nullptr and so nullopt.
    const auto xml = juce::parseXML (ui::getUiSettingsOptions().getDefaultFile());
    if (xml != nullptr)
        for (auto* value : xml->getChildWithTagNameIterator ("VALUE"))
            if (value->getStringAttribute ("name") == key)
                return value->getStringAttribute ("val");
    // No VALUE element with this name: tests use this to show a key was never written.
    return std::nullopt;
}

/** Text drawn alone on a plain background: what the panel must show in the same rectangle. */
juce::Image fittedText (const juce::String& text, const juce::Font& font, juce::Colour colour, juce::Colour background,
                        int width, int height)
{
    // The image starts cleared to transparent, then gets the given background, so the only
    // difference from the snapshot area is the glyphs.
    juce::Image image (juce::Image::ARGB, width, height, true);
    juce::Graphics g (image);
    g.fillAll (background);
    g.setColour (colour);
    g.setFont (font);
    // Allows at most two lines, top-left, to match a value that wraps inside its 166 by 26 area.
    g.drawFittedText (text, 0, 0, width, height, juce::Justification::topLeft, 2);
    return image;
}

/** One line of text as the panel draws a title, name or caption. */
juce::Image lineText (const juce::String& text, const juce::Font& font, juce::Colour colour, juce::Colour background,
                      int width, int height)
{
    juce::Image image (juce::Image::ARGB, width, height, true);
    juce::Graphics g (image);
    g.fillAll (background);
    g.setColour (colour);
    g.setFont (font);
    g.drawText (text, 0, 0, width, height, juce::Justification::centredLeft, true);
    return image;
}

// Lays out one setup step the way the panel does: word-wrapped, weight 400 at 12 pt, 3.0 line
// spacing, light text on the panel colour.
juce::Image stepText (const juce::String& text, int width)
{
    juce::AttributedString attributed;
    attributed.setJustification (juce::Justification::topLeft);
    attributed.setWordWrap (juce::AttributedString::byWord);
    attributed.setLineSpacing (3.0f);
    attributed.append (text, ui::makeFont (400, 12.0f, 0.0f), ui::textLight);
    juce::TextLayout layout;
    // Wrapping at the given width decides the line count, so a longer step gives a taller layout.
    layout.createLayout (attributed, (float) width);

    // The image is exactly as tall as the wrapped text, truncated to int, so its height also
    // serves as the step's height when showsSteps moves down.
    juce::Image image (juce::Image::ARGB, width, (int) layout.getHeight(), true);
    juce::Graphics g (image);
    g.fillAll (ui::panel);
    layout.draw (g, image.getBounds().toFloat());
    return image;
}

/** Whether the area of the snapshot at (x, y) holds the expected pixels. Glyph edges may differ by
    a rounding step where the text sits at another offset from the image's origin. */
bool showsAt (const juce::Image& snapshot, const juce::Image& expected, int x, int y)
{
    // Keeps the largest single-channel difference over the whole area and ignores alpha. For
    // example, (120, 200, 40) against (122, 199, 40) differs by 2 and passes, while a difference
    // of 3 in any channel anywhere fails.
    int maxDiff = 0;
    for (int py = 0; py < expected.getHeight(); ++py)
        for (int px = 0; px < expected.getWidth(); ++px)
        {
            const auto a = snapshot.getPixelAt (x + px, y + py);
            const auto b = expected.getPixelAt (px, py);
            maxDiff = std::max ({ maxDiff, std::abs (a.getRed() - b.getRed()), std::abs (a.getGreen() - b.getGreen()),
                                  std::abs (a.getBlue() - b.getBlue()) });
        }
    return maxDiff <= 2;
}

/** The host's four steps one under the other, 12 pixels apart, from y = 66 in a 680-wide panel. */
bool showsSteps (const juce::Image& snapshot, Daw daw)
{
    // Steps start at y = 66 and are compared 2 pixels lower at x = 46, with a wrap width of 680 -
    // 288 = 392. Each later step begins 12 pixels below the end of the one before: a step 30
    // pixels tall moves y from 66 to 108.
    int y = 66;
    for (const auto& step : ui::setupSteps (daw))
    {
        const auto expected = stepText (step, 680 - 288);
        // Stops at the first step that doesn't match, so a wrong step also leaves the later
        // positions unchecked.
        if (! showsAt (snapshot, expected, 46, y + 2))
            return false;
        y += expected.getHeight() + 12;
    }
    return true;
}

// A tolerance of 11 per channel, for antialiased pixels such as the edge of a ring.
bool near (juce::Colour a, juce::Colour b)
{
    // All three channels must be close; alpha is not compared.
    return std::abs (a.getRed() - b.getRed()) < 12 && std::abs (a.getGreen() - b.getGreen()) < 12
           && std::abs (a.getBlue() - b.getBlue()) < 12;
}

/** Counts whole-panel repaint requests, which reach a component's cached image. */
struct RepaintCounter : juce::CachedComponentImage
{
    // Draws nothing: only the repaint requests matter here.
    void paint (juce::Graphics&) override {}
    // The comma expression counts the whole-component request, then returns false.
    bool invalidateAll() override { return ++count, false; }
    // Repaints of a partial area are not counted, so only whole-panel repaints show up in count.
    bool invalidate (const juce::Rectangle<int>&) override { return false; }
    void releaseResources() override {}
    // Tests reset this after attaching, so any request made while attaching is not counted.
    int count = 0;
};

// Sets, in order, only the fields the live-check rows read. sampleRate, blockSize and latencyMs
// keep their defaults.
ui::LiveStatus status (bool midiSeen, bool midiActive, const juce::String& lastMidi, bool inputKnown, bool inputPresent,
                       bool harmonyLive, int liveVoices)
{
    ui::LiveStatus s;
    s.midiSeen = midiSeen;
    s.midiActive = midiActive;
    s.lastMidiText = lastMidi;
    s.inputKnown = inputKnown;
    s.inputPresent = inputPresent;
    s.harmonyLive = harmonyLive;
    s.liveVoices = liveVoices;
    return s;
}
} // namespace

// Walks every host type from UnknownHost through WaveBurner by casting the int, which relies on
// those two being the first and last values of a contiguous range.
TEST (SetupGuides, HostRecognitionCoversEveryLiveVersionAndLogicOnly)
{
    for (int t = Host::UnknownHost; t <= Host::WaveBurner; ++t)
    {
        const auto host = static_cast<Host::HostType> (t);
        std::optional<Daw> expected;

        // The six numbered versions and the generic type of one host family map to the first DAW.
        // A single other type maps to the second DAW, and every remaining type must give nullopt.
        if (host == Host::AbletonLive6 || host == Host::AbletonLive7 || host == Host::AbletonLive8 || host == Host::AbletonLive9
            || host == Host::AbletonLive10 || host == Host::AbletonLive11 || host == Host::AbletonLiveGeneric)
            expected = Daw::abletonLive;
        else if (host == Host::AppleLogic)
            expected = Daw::logicPro;

        // Prints the integer so a failure names the host type that broke.
        EXPECT_EQ (ui::recogniseHost (host), expected) << "host type " << t;
    }

    // Checks again, by name, three host types that must stay unrecognised, including the unknown
    // one.
    for (auto host : { Host::UnknownHost, Host::AppleMainStage, Host::AppleGarageBand })
        EXPECT_FALSE (ui::recogniseHost (host).has_value());
}

TEST (SetupGuides, PageAddressesAreAnchorsOnTheSetupPage)
{
    // Indices 0 to 3 each have their own anchor. The out-of-range 4 and -1 fall back to the
    // first-steps anchor instead of failing.
    const std::pair<int, const char*> pages[] = {
        { 0, "before-you-start" }, { 1, "ableton" }, { 2, "logic" }, { 3, "troubleshooting" }, { 4, "before-you-start" }, { -1, "before-you-start" }
    };

    for (const auto& [index, anchor] : pages)
        EXPECT_EQ (ui::setupGuideAddress (index), juce::String ("https://qelaudio.com/pages/setup#") + anchor) << index;
}

TEST (OnboardingPanel, OpensOnTheRecognisedHostOrTheOnePickedLastTime)
{
    // A recognised host always wins over a stored pick. For other hosts the stored value chooses,
    // with 0 for the first DAW and 1 for the second. Nothing stored, or an out-of-range value such
    // as 7, falls back to the first DAW.
    const struct
    {
        Host::HostType host;
        const char* storedDaw; // nullptr: nothing stored
        Daw daw;
        const char* detected;
    } cases[] = {
        { Host::AbletonLive11, nullptr, Daw::abletonLive, "Detected: Ableton Live" },
        { Host::AbletonLive11, "1", Daw::abletonLive, "Detected: Ableton Live" },
        { Host::AbletonLiveGeneric, "1", Daw::abletonLive, "Detected: Ableton Live" },
        { Host::AppleLogic, "0", Daw::logicPro, "Detected: Logic Pro" },
        { Host::UnknownHost, nullptr, Daw::abletonLive, "Pick your DAW" },
        { Host::UnknownHost, "1", Daw::logicPro, "Pick your DAW" },
        { Host::AppleMainStage, "0", Daw::abletonLive, "Pick your DAW" },
        { Host::AppleGarageBand, "7", Daw::abletonLive, "Pick your DAW" },
    };

    for (const auto& c : cases)
    {
        // Clears the settings so a pick stored in an earlier case can't leak into this one.
        clearUserFolders();
        if (c.storedDaw != nullptr)
            ui::writeUiValue (ui::setupDawKey, juce::String (c.storedDaw).getIntValue());

        ui::OnboardingPanel panel (c.host);
        panel.setSize (680, 322);
        EXPECT_EQ (panel.daw, c.daw) << c.detected;
        EXPECT_EQ (panel.detectedText, c.detected);
        // Exactly one DAW button is toggled on, and it is the chosen one.
        EXPECT_EQ (panel.abletonButton.getToggleState(), c.daw == Daw::abletonLive);
        EXPECT_EQ (panel.logicButton.getToggleState(), c.daw == Daw::logicPro);

        const auto image = snapshot (panel);
        // Left of the DAW buttons, which reach down into the line's area.
        EXPECT_TRUE (showsAt (image, lineText (c.detected, ui::makeFont (400, 10.5f, 0.0f), ui::textDim, ui::panel, 300, 14).getClippedImage ({ 0, 0, 200, 14 }), 16, 34));
        // The drawn steps follow the chosen DAW, not the detected host line.
        EXPECT_TRUE (showsSteps (image, c.daw));
    }
}

TEST (OnboardingPanel, StepsForEachHost)
{
    // Pixel tests draw these same strings through setupSteps. A wording change must therefore be
    // made here and nowhere else in the tests.
    EXPECT_EQ (ui::setupSteps (Daw::abletonLive),
               (juce::StringArray {
                   "Put Qel Tessivox on the audio track you want to harmonise (the one with your mic or instrument input).",
                   "Add a MIDI track. Set MIDI From to your Quorril or controller, and MIDI To to that audio track. In the box below it, pick Qel Tessivox.",
                   "Set the MIDI track's Monitor to In and record-arm it, so the MIDI reaches the plugin.",
                   "Play. The MIDI light goes lime as messages arrive, and the voice cards light up as intervals change." }));
    EXPECT_EQ (ui::setupSteps (Daw::logicPro),
               (juce::StringArray {
                   "Create a Software Instrument track. In its Instrument slot choose AU MIDI-controlled Effects, then Qel, then Qel Tessivox. It is a MIDI-controlled effect, so it lives here rather than in an Audio FX slot.",
                   "In the plugin window's header, set Side Chain to your mic input only (for example Input 1), not an audio track.",
                   "Select or record-arm the instrument track so your Quorril's MIDI goes to it.",
                   "Play. The MIDI light goes lime as messages arrive." }));
}

TEST (OnboardingPanel, LayoutAndButtons)
{
    ui::OnboardingPanel panel (Host::UnknownHost);
    panel.setSize (680, 322);

    // Positions are fixed for a 680 by 322 panel.
    EXPECT_EQ (panel.abletonButton.getBounds(), juce::Rectangle<int> (236, 12, 98, 26));
    EXPECT_EQ (panel.logicButton.getBounds(), juce::Rectangle<int> (340, 12, 98, 26));
    EXPECT_EQ (panel.doneButton.getBounds(), juce::Rectangle<int> (16, 278, 92, 28));
    EXPECT_EQ (panel.guidesButton.getBounds(), juce::Rectangle<int> (116, 278, 124, 28));
    EXPECT_EQ (panel.guidesButton.getTooltip(), "Open the Qel setup guides");
    EXPECT_EQ (ui::getStyle (panel.abletonButton), ui::ghostStyle);
    EXPECT_EQ (ui::getStyle (panel.logicButton), ui::ghostStyle);
    EXPECT_EQ (ui::getStyle (panel.guidesButton), ui::defaultStyle);
    EXPECT_EQ (ui::getStyle (panel.doneButton), ui::primaryStyle);
    // A non-opaque panel makes JUCE paint its parent behind it first.
    EXPECT_FALSE (panel.isOpaque());

    // Without callbacks the buttons do nothing; with them, each reports once.
    panel.guidesButton.triggerClick();
    panel.doneButton.triggerClick();
    pump();

    // Only the clicks after the callbacks are set should be counted.
    int closes = 0;
    std::vector<Daw> guides;
    panel.onClose = [&]
    { ++closes; };
    panel.onOpenGuide = [&] (Daw d)
    { guides.push_back (d); };
    panel.guidesButton.triggerClick();
    panel.doneButton.triggerClick();
    pump();
    EXPECT_EQ (closes, 1);
    // Compares with panel.daw, not a fixed DAW. Nothing is cleared first, so the chosen DAW
    // depends on any pick stored by earlier tests.
    EXPECT_EQ (guides, std::vector<Daw> { panel.daw });
}

TEST (OnboardingPanel, PickingAHostShowsItsStepsAndIsRememberedInTheSettingsFile)
{
    clearUserFolders();
    {
        // This scope destroys the first panel before new ones read the stored pick.
        ui::OnboardingPanel panel (Host::AbletonLive11);
        panel.setSize (680, 322);
        panel.logicButton.triggerClick();
        // The click is queued, so the pump delivers it before the state and the file are read.
        pump();

        EXPECT_EQ (panel.daw, Daw::logicPro);
        EXPECT_TRUE (panel.logicButton.getToggleState());
        EXPECT_FALSE (panel.abletonButton.getToggleState());
        EXPECT_EQ (panel.detectedText, "Detected: Ableton Live") << "the detected line stays";
        // The pick is written at once: 1 for the second DAW.
        EXPECT_EQ (storedUiValue (ui::setupDawKey), juce::String ("1"));
        EXPECT_TRUE (showsSteps (snapshot (panel), Daw::logicPro));
    }

    // A new panel on a recognised host ignores the pick just stored, while one on an unknown host
    // takes it.
    EXPECT_EQ (ui::OnboardingPanel (Host::AbletonLive11).daw, Daw::abletonLive) << "the host wins where it is known";
    EXPECT_EQ (ui::OnboardingPanel (Host::UnknownHost).daw, Daw::logicPro);

    // Left unsized on purpose: only the state and the saved value are checked here.
    ui::OnboardingPanel panel (Host::UnknownHost);
    panel.abletonButton.triggerClick();
    pump();
    EXPECT_EQ (panel.daw, Daw::abletonLive);
    // Switching back overwrites the stored value with 0.
    EXPECT_EQ (storedUiValue (ui::setupDawKey), juce::String ("0"));
}

TEST (OnboardingPanel, LiveCheckShowsEachStateWithItsTextColourAndLight)
{
    // Row 0 is MIDI, 1 is Audio and 2 is Harmony. The MIDI row shows the last message while
    // active, and goes dim with no light once MIDI is idle. Audio reads "Engine ready" whenever
    // the input can't be judged, whatever inputPresent says. Harmony shows as bypassed when not
    // live, even with voices set, and says "voice" when the count is 1.
    const struct
    {
        ui::LiveStatus status;
        int row;
        const char* value;
        juce::Colour colour;
        bool dotOn;
    } cases[] = {
        { status (false, false, {}, false, false, false, 0), 0, "No MIDI received", ui::amber, true },
        { status (true, true, "Note C4 ch 1", false, false, false, 0), 0, "Note C4 ch 1", ui::accent, true },
        { status (true, false, "Note C4 ch 1", false, false, false, 0), 0, "Seen earlier, idle now", ui::textDim, false },
        { status (false, false, {}, false, true, false, 0), 1, "Engine ready", ui::amber, true },
        { status (false, false, {}, true, false, false, 0), 1, "No audio coming in", ui::amber, true },
        { status (false, false, {}, true, true, false, 0), 1, "Input present", ui::accent, true },
        { status (false, false, {}, false, false, false, 3), 2, "Bypassed. Turn a voice up to hear it.", ui::textDim, false },
        { status (false, false, {}, false, false, true, 1), 2, "1 voice live", ui::accent, true },
        { status (false, false, {}, false, false, true, 2), 2, "2 voices live", ui::accent, true },
        { status (false, false, {}, false, false, true, 4), 2, "4 voices live", ui::accent, true },
    };
    const char* names[] = { "MIDI", "Audio", "Harmony" };

    for (const auto& c : cases)
    {
        // Checks the computed row first, then what the panel draws for the same status.
        const auto row = ui::liveCheckRows (c.status)[(size_t) c.row];
        EXPECT_EQ (row.name, names[c.row]);
        EXPECT_EQ (row.value, c.value);
        EXPECT_EQ (row.colour, c.colour) << c.value;
        EXPECT_EQ (row.dotOn, c.dotOn) << c.value;

        ui::OnboardingPanel panel (Host::UnknownHost);
        panel.setSize (680, 322);
        panel.setLiveStatus (c.status);
        const auto image = snapshot (panel);
        // Rows are 44 pixels apart from y = 86, so row 2 starts at 174. The name is drawn at (486,
        // y), the value 17 pixels lower, and the light is centred 9 pixels down at x = 474.
        const int y = 86 + 44 * c.row;
        // Only amber rows colour their text. Rows in the accent colour or the dim colour draw
        // light text and show their colour only in the light.
        const auto textColour = c.colour == ui::amber ? ui::amber : ui::textLight;

        EXPECT_TRUE (showsAt (image, fittedText (c.value, ui::makeFont (400, 11.0f, 0.0f), textColour, ui::badge, 166, 26), 486, y + 17))
            << c.value;
        EXPECT_TRUE (showsAt (image, lineText (names[c.row], ui::makeFont (500, 12.0f, 0.0f), ui::textWhite, ui::badge, 170, 16), 486, y))
            << names[c.row];

        // The light centred at (474, y + 9): a filled dot of radius 4 in the row's colour, or a ring
        // of radius 3.5 with nothing inside.
        if (c.dotOn)
        {
            // Both the centre and 2 pixels to the right lie well inside the radius-4 dot, so they
            // must be exactly the row colour.
            EXPECT_EQ (image.getPixelAt (474, y + 9), c.colour) << c.value;
            EXPECT_EQ (image.getPixelAt (476, y + 9), c.colour) << c.value;
        }
        else
        {
            // The centre of an empty ring is plain background. The pixel 3 to the right sits on
            // the antialiased ring, so it is checked with near().
            EXPECT_EQ (image.getPixelAt (474, y + 9), ui::badge) << c.value;
            EXPECT_TRUE (near (image.getPixelAt (477, y + 9), ui::outline)) << c.value;
        }
    }
}

TEST (OnboardingPanel, RepaintsOnlyWhenAShownPartOfTheStatusChanges)
{
    // Every shown field is set, so each case changes exactly one field against a fully populated
    // status.
    const auto base = status (true, true, "Note C4 ch 1", true, true, true, 2);

    const struct
    {
        const char* change;
        std::function<void (ui::LiveStatus&)> apply;
        bool repaints;
    } cases[] = {
        { "nothing", [] (ui::LiveStatus&) {}, false },
        { "sample rate", [] (ui::LiveStatus& s)
          { s.sampleRate = 44100.0; },
          false },
        { "block size", [] (ui::LiveStatus& s)
          { s.blockSize = 512; },
          false },
        { "latency", [] (ui::LiveStatus& s)
          { s.latencyMs = 20.0; },
          false },
        { "midi seen", [] (ui::LiveStatus& s)
          { s.midiSeen = false; },
          true },
        { "midi active", [] (ui::LiveStatus& s)
          { s.midiActive = false; },
          true },
        { "last midi text", [] (ui::LiveStatus& s)
          { s.lastMidiText = "CC 11 ch 1"; },
          true },
        { "input present", [] (ui::LiveStatus& s)
          { s.inputPresent = false; },
          true },
        { "input known", [] (ui::LiveStatus& s)
          { s.inputKnown = false; },
          true },
        { "harmony live", [] (ui::LiveStatus& s)
          { s.harmonyLive = false; },
          true },
        { "live voices", [] (ui::LiveStatus& s)
          { s.liveVoices = 3; },
          true },
    };

    for (const auto& c : cases)
    {
        ui::OnboardingPanel panel (Host::UnknownHost);
        panel.setSize (680, 322);
        // JUCE drops repaint requests for a hidden component, so without this every case would
        // count zero.
        panel.setVisible (true);
        panel.setLiveStatus (base);

        // The panel owns the cached image once it is set; raw new is handed straight to it.
        auto* counter = new RepaintCounter();
        panel.setCachedComponentImage (counter);
        counter->count = 0;
        auto next = base;
        c.apply (next);
        panel.setLiveStatus (next);

        // Exactly one whole-panel repaint per changed shown field: never more than one, even for a
        // single change.
        EXPECT_EQ (counter->count, c.repaints ? 1 : 0) << c.change;
        EXPECT_EQ (panel.liveStatus.sampleRate, next.sampleRate) << "stored in every case";
        EXPECT_EQ (panel.liveStatus.blockSize, next.blockSize);
        EXPECT_EQ (panel.liveStatus.latencyMs, next.latencyMs);
        // Setting nullptr makes the panel delete the counter, so counter must not be used after
        // this.
        panel.setCachedComponentImage (nullptr);
    }

    // Presence is not compared while it can't be judged.
    ui::OnboardingPanel panel (Host::UnknownHost);
    // Left unsized: only the repaint count is checked here.
    panel.setVisible (true);
    // inputKnown is false, so the Audio row reads "Engine ready" whether or not input is present.
    // Flipping inputPresent then changes nothing drawn.
    auto unknown = status (false, false, {}, false, true, false, 0);
    panel.setLiveStatus (unknown);
    auto* counter = new RepaintCounter();
    panel.setCachedComponentImage (counter);
    counter->count = 0;
    unknown.inputPresent = false;
    panel.setLiveStatus (unknown);
    EXPECT_EQ (counter->count, 0);
    panel.setCachedComponentImage (nullptr);
}

TEST (OnboardingPanel, EditorShowsItOverTheCardsAndClosesItOnALaterTurn)
{
    clearUserFolders();
    EditorFixture f (Flavour::plugin);
    auto& editor = *f.editor;
    // The editor's status is copied into the panel when it opens, as the lastMidiText and
    // liveVoices checks show.
    editor.liveStatus = status (true, true, "Note C4 ch 1", true, true, true, 2);

    editor.showSetupPanel();
    ASSERT_NE (editor.setupPanel, nullptr);
    auto* panel = editor.setupPanel.get();
    EXPECT_EQ (panel->getBounds(), juce::Rectangle<int> (20, 148, 680, 322));
    EXPECT_TRUE (panel->isVisible());
    // Every child that is not always on top must come before the panel in the child order, so the
    // panel paints above the cards.
    for (auto* child : editor.getChildren())
    {
        if (child != panel && ! child->isAlwaysOnTop())
        {
            EXPECT_LT (editor.getIndexOfChildComponent (child), editor.getIndexOfChildComponent (panel)) << "on top";
        }
    }
    EXPECT_EQ (panel->liveStatus.lastMidiText, "Note C4 ch 1");
    EXPECT_EQ (panel->liveStatus.liveVoices, 2);
    // The Setup button reads "Back" while the panel is open.
    EXPECT_EQ (editor.setupButton.getButtonText(), "Back");

    editor.showSetupPanel();
    EXPECT_EQ (editor.setupPanel.get(), panel) << "already open";

    // Done: the flag is written at once, the panel goes on a later turn of the message loop.
    EXPECT_FALSE (storedUiValue (ui::onboardingDoneKey).has_value());
    // Calls onClick directly, so it runs now, unlike triggerClick. The done flag is saved at once,
    // but the panel stays until the loop turns.
    panel->doneButton.onClick();
    EXPECT_EQ (editor.setupPanel.get(), panel);
    EXPECT_EQ (storedUiValue (ui::onboardingDoneKey), juce::String ("1"));
    pump();
    EXPECT_EQ (editor.setupPanel, nullptr);
    EXPECT_EQ (editor.setupButton.getButtonText(), "Setup");

    // The Setup button toggles; two clicks before the close runs still close it once.
    editor.setupButtonClicked();
    ASSERT_NE (editor.setupPanel, nullptr);
    editor.setupButtonClicked();
    editor.setupButtonClicked();
    EXPECT_NE (editor.setupPanel, nullptr);
    pump();
    EXPECT_EQ (editor.setupPanel, nullptr);
    EXPECT_EQ (editor.setupButton.getButtonText(), "Setup");

    // A close still queued when the editor goes does nothing.
    editor.showSetupPanel();
    editor.closeSetupPanel();
    f.editor.reset();
    pump();
}

/** Puts a stand-in browser launcher first on PATH; it writes its arguments to a file. */
class SetupGuidesLaunch : public ::testing::Test
{
protected:
    // Each test gets a fresh folder under the test home. bin holds the recording script, empty is
    // an empty PATH entry with no launcher, and record receives the arguments.
    void SetUp() override
    {
        clearUserFolders();
        savedPath = juce::SystemStats::getEnvironmentVariable ("PATH", {});
        folder = testHome().getNonexistentChildFile ("guides", {}, false);
        bin = folder.getChildFile ("bin");
        empty = folder.getChildFile ("empty");
        record = folder.getChildFile ("argv.txt");
        ASSERT_TRUE (bin.createDirectory() && empty.createDirectory());

        const auto partial = folder.getChildFile ("argv.partial").getFullPathName();
        const auto stub = bin.getChildFile ("xdg-open");
        // The script writes its argument count, then each argument on its own line, to a partial
        // file and then renames it. The record file therefore appears complete in one step and is
        // never read half-written.
        ASSERT_TRUE (stub.replaceWithText ("#!/bin/sh\n{ echo \"$#\"; printf '%s\\n' \"$@\"; } > '" + partial + "'\nmv '" + partial + "' '"
                                               + record.getFullPathName() + "'\n",
                                           false, false, "\n"));
        ASSERT_TRUE (stub.setExecutePermission (true));
        // Puts bin first so this script is found before any xdg-open installed on the system.
        setenv ("PATH", (bin.getFullPathName() + ":" + savedPath).toRawUTF8(), 1);
    }

    void TearDown() override
    {
        // Restores PATH before deleting the folder, so later tests never search a folder that no
        // longer exists.
        setenv ("PATH", savedPath.toRawUTF8(), 1);
        folder.deleteRecursively();
    }

    /** The launcher's arguments once it has run; empty if it never ran. */
    juce::String launched()
    {
        // Polls up to 1000 times at 10 ms, about 10 seconds, for the launch to finish. If it never
        // runs, loading the missing file gives an empty string.
        for (int i = 0; i < 1000 && ! record.existsAsFile(); ++i)
            std::this_thread::sleep_for (std::chrono::milliseconds (10));

        const auto text = record.loadFileAsString();
        // Deleting the record makes the next call wait for a new launch instead of rereading this
        // one.
        record.deleteFile();
        return text;
    }

    juce::String savedPath;
    juce::File folder, bin, empty, record;
};

TEST_F (SetupGuidesLaunch, HeaderButtonOpensTheFirstStepsInAnUnknownHostAndThePanelOpensItsHostsPage)
{
    EditorFixture f (Flavour::plugin);
    auto& editor = *f.editor;

    // This test program is no host the guides cover.
    editor.setupGuidesButtonClicked();
    // One argument: the guide address with the first-steps anchor, because the test program is not
    // a recognised host.
    EXPECT_EQ (launched(), "1\nhttps://qelaudio.com/pages/setup#before-you-start\n");

    editor.showSetupPanel();
    auto& panel = *editor.setupPanel;
    // Pick a DAW, let the click arrive, then open the guides. The address follows the current
    // pick.
    panel.abletonButton.triggerClick();
    pump();
    panel.guidesButton.triggerClick();
    pump();
    EXPECT_EQ (launched(), "1\nhttps://qelaudio.com/pages/setup#ableton\n");

    panel.logicButton.triggerClick();
    pump();
    panel.guidesButton.triggerClick();
    pump();
    EXPECT_EQ (launched(), "1\nhttps://qelaudio.com/pages/setup#logic\n");

    // A successful launch leaves the status line empty and starts no countdown.
    EXPECT_TRUE (editor.statusMessage.isEmpty());
    EXPECT_EQ (editor.statusMessageTicks, 0);
}

TEST_F (SetupGuidesLaunch, WithoutALauncherTheStatusLineGivesTheAddress)
{
    // PATH now holds only the empty folder, so no launcher can be found.
    setenv ("PATH", empty.getFullPathName().toRawUTF8(), 1);

    for (auto daw : { std::optional<Daw>(), std::optional<Daw> (Daw::abletonLive), std::optional<Daw> (Daw::logicPro) })
    {
        EditorFixture f (Flavour::plugin);
        f.editor->openSetupGuides (daw);
        // On failure the message gives the page address without an anchor, for every DAW argument
        // including none.
        EXPECT_EQ (f.editor->statusMessage, "Couldn't open your browser. Setup guides: https://qelaudio.com/pages/setup");
        EXPECT_EQ (f.editor->statusMessageTicks, 150);
    }

    // The recording script never ran.
    EXPECT_FALSE (record.exists());
}

TEST_F (SetupGuidesLaunch, ALauncherThatCannotStartGivesTheAddress)
{
    // Each looks runnable on PATH, but its start fails.
    const auto notRunnable = folder.getChildFile ("not-runnable");
    // This file is not marked executable, so a script that names it as its interpreter can't
    // start.
    ASSERT_TRUE (notRunnable.replaceWithText ("#!/bin/sh\n"));
    const std::pair<const char*, juce::String> launchers[] = {
        { "interpreter missing", "#!/nonexistent/sh\n" },
        { "interpreter not executable", "#!" + notRunnable.getFullPathName() + "\n" },
        { "neither a program nor a script", "exit 0\n" },
    };

    for (const auto& [name, text] : launchers)
    {
        SCOPED_TRACE (name);
        const auto launcher = bin.getChildFile ("xdg-open");
        // The same path replaces the recording script in each case, and it is made executable so
        // it is still found on PATH.
        ASSERT_TRUE (launcher.replaceWithText (text, false, false, "\n"));
        ASSERT_TRUE (launcher.setExecutePermission (true));

        EditorFixture f (Flavour::plugin);
        // triggerClick is queued, so the pump makes the launch actually happen.
        f.editor->setupGuidesButton.triggerClick();
        pump();
        EXPECT_EQ (f.editor->statusMessageTicks, 150);
        // Called directly so the timer copies the status message into the label without waiting
        // for the timer.
        f.editor->timerCallback();
        EXPECT_EQ (f.editor->statusLabel.getText(), "Couldn't open your browser. Setup guides: https://qelaudio.com/pages/setup");
    }
}

} // namespace qel::test
