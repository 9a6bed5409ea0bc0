#include "app/StandaloneTest.h"

#include <juce_graphics/juce_graphics.h>

#include <chrono>
#include <functional>
#include <thread>

using namespace qel::test;

namespace
{
constexpr int editorWidth = 720, editorHeight = 584;
constexpr int keysButtonLeft = editorWidth - 278, keysButtonTop = 439, keysButtonWidth = 56, keysButtonHeight = 26;
constexpr int timeoutMs = 10000;

// Two chords learned earlier: under s (D4) voice A a fifth up, under f (F4) a fourth down; the
// other voices muted.
constexpr const char* earlierMappings = "QELMAP v1\r\n"
                                        "note 1 62 7 0 0 0 0 1 1 1\r\n"
                                        "note 1 65 -5 0 0 0 0 1 1 1\r\n";

/** Runs the program's user through xdotool on the test's own display. */
class Player
{
public:
    Player (std::string displayName, DesktopSession::Window programWindow)
        : display (std::move (displayName))
        , window (programWindow)
    {
    }

    bool run (std::vector<std::string> args) const
    {
        args.insert (args.begin(), "xdotool");
        return OwnedProcess::run (args, { { "DISPLAY", display } }) == 0;
    }

    /** Finds the editor in the window by the lit Keys button, the first button-sized stretch of
        the accent colour seen from the top (lit voice cards would come first, so this is asked
        while every voice is muted). Windows place the editor differently: under
        a title bar of their own, under a notice, or at the top. */
    bool locateEditor (const juce::File& screenshot)
    {
        if (! run ({ "windowactivate", "--sync", std::to_string (window.id) }))
            return false;

        const auto image = capture (screenshot);
        const auto isAccent = [&image] (int x, int y)
        {
            const auto c = image.getPixelAt (x, y);
            return c.getRed() > 200 && c.getGreen() > 220 && c.getBlue() < 80;
        };

        // A stretch as wide as a button starts a candidate: the button's corners are round, so its
        // left edge shows a few rows further down. Anything else lit (a status box's outline while
        // the program starts) is not as tall as the Keys button, or has no whole editor around it
        // (give or take the pixel or two by which a fill is inset from the button's edge).
        constexpr int slack = 3;
        const auto editorAround = [&] (int runStart, int top) -> std::optional<juce::Point<int>>
        {
            int left = runStart;
            for (int y = top; y < top + 10; ++y)
                while (left > 0 && isAccent (left - 1, y))
                    --left;

            const juce::Point<int> origin (left - keysButtonLeft, top - keysButtonTop);
            const auto screen = juce::Rectangle<int> (image.getWidth(), image.getHeight()).expanded (slack);
            if (! isAccent (left + keysButtonWidth / 2, top + keysButtonHeight - 4)
                || ! screen.contains (juce::Rectangle<int> (origin.x, origin.y, editorWidth, editorHeight)))
                return std::nullopt;
            return origin;
        };

        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0, length = 0; x < image.getWidth(); ++x)
                if ((length = isAccent (x, y) ? length + 1 : 0) == keysButtonWidth - 16)
                    if (const auto origin = editorAround (x - length + 1, y))
                    {
                        editorOrigin = *origin;
                        return true;
                    }
        return false;
    }

    /** What the window shows now; invalid if it could not be taken. */
    juce::Image capture (const juce::File& screenshot) const
    {
        if (OwnedProcess::run ({ "import", "-window", std::to_string (window.id), screenshot.getFullPathName().toStdString() },
                               { { "DISPLAY", display } })
            != 0)
            return {};
        return juce::ImageFileFormat::loadFrom (screenshot);
    }

    /** Voice A's interval as its card shows it, as pixels. */
    juce::Image voiceAValue (const juce::File& screenshot) const
    {
        const auto image = capture (screenshot);
        const juce::Rectangle<int> value (editorOrigin.x + 24, editorOrigin.y + 280, (editorWidth - 76) / 4 - 8, 34);
        return image.isValid() && image.getBounds().contains (value) ? image.getClippedImage (value).createCopy() : juce::Image();
    }

    bool clickEditorAt (int x, int y) const
    {
        // Relative to the window where it is now: the window manager may have moved it. No --sync:
        // it would wait forever for a move to where the pointer already is.
        return run ({ "mousemove", "--window", std::to_string (window.id), std::to_string (editorOrigin.x + x),
                      std::to_string (editorOrigin.y + y), "click", "1" });
    }

    /** Makes the program's window the active one, as a player does who switches to it; the
        editor takes the keyboard focus on its next tick. */
    bool activateWindow() const
    {
        const bool activated = run ({ "windowactivate", "--sync", std::to_string (window.id) });
        std::this_thread::sleep_for (std::chrono::milliseconds (300));
        return activated;
    }

    /** Presses and lets go of one key, as a player's finger does. */
    bool type (const std::string& key) const
    {
        const bool down = run ({ "keydown", key });
        std::this_thread::sleep_for (std::chrono::milliseconds (100));
        return run ({ "keyup", key }) && down;
    }

    bool clickLearn() const { return clickEditorAt (editorWidth - 216 + 34, 439 + 13); }

    /** The value box at the right end of the mix slider: a click there starts typing a value. */
    bool clickMixValue() const { return clickEditorAt (editorWidth - 94 - 28, 508 + 15); }

private:
    std::string display;
    DesktopSession::Window window;
    juce::Point<int> editorOrigin;
};

bool eventually (const std::function<bool()>& condition)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
    while (! condition())
    {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for (std::chrono::milliseconds (50));
    }
    return true;
}

bool waitForMappingLine (const juce::File& file, const juce::String& line)
{
    return eventually ([&]
                       { return juce::StringArray::fromLines (file.loadFileAsString()).contains (line); });
}

/** Whether two pictures of a value show other text: the card's background brightens for a moment
    while a new value shows, so only pixels far brighter than it (the text) count, give or take a
    few at the edges of its letters. */
bool showsOtherText (const juce::Image& a, const juce::Image& b)
{
    if (! a.isValid() || ! b.isValid() || a.getBounds() != b.getBounds())
        return false;
    const auto isText = [] (juce::Colour c)
    { return c.getBrightness() > 0.4f; };
    int differing = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            differing += isText (a.getPixelAt (x, y)) != isText (b.getPixelAt (x, y)) ? 1 : 0;
    return differing > 20;
}

/** Types a key that recalls a chord with another interval for voice A, and waits until voice A's
    card shows it: a typed note reaches the processor only with an audio block, late on a loaded
    machine, and Learn armed before then would store the chord before. A key typed before the editor
    took the keyboard focus is lost, so it is typed again, as a player would. */
bool recall (const Player& player, const std::string& key, const juce::File& screenshot)
{
    const auto before = player.voiceAValue (screenshot);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
    while (std::chrono::steady_clock::now() < deadline)
    {
        if (! player.type (key))
            return false;
        for (int look = 0; look < 10; ++look)
        {
            if (showsOtherText (player.voiceAValue (screenshot), before))
                return true;
            std::this_thread::sleep_for (std::chrono::milliseconds (200));
        }
    }
    return false;
}
} // namespace

using MusicalTypingInTheProgram = StandaloneTest;

TEST_F (MusicalTypingInTheProgram, TypedKeysRecallChordsAndLearnNewOnes)
{
    const auto config = launcher.home.getChildFile (".config/Qel");
    ASSERT_TRUE (writeSettings (config.getChildFile ("plugin_ui.settings"), { { "musicalTyping", "1" }, { "standaloneAudioDone", "1" } }));
    const auto mappings = config.getChildFile ("midi_mappings.qelmap");
    ASSERT_TRUE (mappings.replaceWithText (earlierMappings));

    auto program = launch();
    const auto window = waitForMainWindow();
    ASSERT_TRUE (window.has_value());
    Player player (desktop->displayName(), *window);
    const auto screenshot = logFolder.getChildFile ("window.png");
    // Until the window has painted, there is nothing to find.
    ASSERT_TRUE (eventually ([&]
                             { return player.locateEditor (screenshot); }))
        << "no lit Keys button in the window: musical typing was not restored (see window.png in the logs)";

    // No click in the editor first: with typing restored as on, it takes the keyboard focus itself.
    ASSERT_TRUE (player.activateWindow());
    // s recalls the fifth; Learn then stores it under a (C4, note 60).
    ASSERT_TRUE (recall (player, "s", screenshot));
    ASSERT_TRUE (player.clickLearn());
    ASSERT_TRUE (player.type ("a"));
    EXPECT_TRUE (waitForMappingLine (mappings, "note 1 60 7 0 0 0 0 1 1 1 0 0 0 0"));

    // f recalls the fourth, which Learn stores under g (note 67).
    ASSERT_TRUE (recall (player, "f", screenshot));
    ASSERT_TRUE (player.clickLearn());
    ASSERT_TRUE (player.type ("g"));
    EXPECT_TRUE (waitForMappingLine (mappings, "note 1 67 -5 0 0 0 0 1 1 1 0 0 0 0"));

    // Typing a again brings the fifth back: Learn now stores it under d (note 64).
    ASSERT_TRUE (recall (player, "a", screenshot));
    ASSERT_TRUE (player.clickLearn());
    ASSERT_TRUE (player.type ("d"));
    EXPECT_TRUE (waitForMappingLine (mappings, "note 1 64 7 0 0 0 0 1 1 1 0 0 0 0"));

    // x moves typing an octave up: k is then C6 (note 84).
    ASSERT_TRUE (player.type ("x"));
    ASSERT_TRUE (player.clickLearn());
    ASSERT_TRUE (player.type ("k"));
    EXPECT_TRUE (waitForMappingLine (mappings, "note 1 84 7 0 0 0 0 1 1 1 0 0 0 0"));

    // While the mix value is being typed, keys are text: neither a note (Learn would take it) nor
    // an octave change. Back on the header, h plays A5 (note 81), still at the same octave.
    ASSERT_TRUE (player.clickLearn());
    ASSERT_TRUE (player.clickMixValue());
    ASSERT_TRUE (player.run ({ "keydown", "a" })); // the text box keeps key-downs to itself,
    ASSERT_TRUE (player.type ("x"));               // but the editor sees the key-ups
    ASSERT_TRUE (player.run ({ "keyup", "a" }));
    ASSERT_TRUE (player.clickEditorAt (450, 70));
    ASSERT_TRUE (player.type ("h"));
    EXPECT_TRUE (waitForMappingLine (mappings, "note 1 81 7 0 0 0 0 1 1 1 0 0 0 0"));
    EXPECT_FALSE (mappings.loadFileAsString().contains ("note 1 72 "));

    EXPECT_EQ (quitByCloseRequest (*program), 0);
}
