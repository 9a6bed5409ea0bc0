#include "app/StandaloneTest.h"

#include <chrono>
#include <thread>

using namespace qel::test;

namespace
{
constexpr int editorWidth = 720;
constexpr int editorHeight = 584;
constexpr int learnTimeoutMs = 10000;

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

    bool focusWindow() const { return run ({ "windowfocus", "--sync", std::to_string (window.id) }); }

    /** Clicks a point given in editor coordinates. The editor fills the bottom of the window's
        content, centred across it (a window may show a title bar or a notice above it). */
    bool clickEditorAt (int x, int y) const
    {
        const int left = (window.width - editorWidth) / 2;
        const int top = window.height - editorHeight - left;
        // No --sync: it would wait forever for a move to where the pointer already is.
        return run ({ "mousemove", std::to_string (window.x + left + x), std::to_string (window.y + top + y), "click", "1" });
    }

    /** Presses and lets go of one key, as a player's finger does. */
    bool type (const std::string& key) const
    {
        const bool down = run ({ "keydown", key });
        std::this_thread::sleep_for (std::chrono::milliseconds (100));
        return run ({ "keyup", key }) && down;
    }

    bool clickLearn() const { return clickEditorAt (editorWidth - 216 + 34, 439 + 13); }

private:
    std::string display;
    DesktopSession::Window window;
};

bool waitForMappingLine (const juce::File& file, const juce::String& line)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (learnTimeoutMs);
    while (std::chrono::steady_clock::now() < deadline)
    {
        if (juce::StringArray::fromLines (file.loadFileAsString()).contains (line))
            return true;
        std::this_thread::sleep_for (std::chrono::milliseconds (50));
    }
    return false;
}

/** A typed note reaches the processor with the next audio block; there is nothing to see of a
    recalled chord until it is learned again, so give the audio a moment before arming Learn. */
void letAudioRun()
{
    std::this_thread::sleep_for (std::chrono::milliseconds (500));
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
    const Player player (desktop->displayName(), *window);

    // The keyboard focus goes to the editor with a click on its empty header.
    ASSERT_TRUE (player.focusWindow());
    ASSERT_TRUE (player.clickEditorAt (450, 70));

    // s recalls the fifth; Learn then stores it under a (C4, note 60).
    ASSERT_TRUE (player.type ("s"));
    letAudioRun();
    ASSERT_TRUE (player.clickLearn());
    ASSERT_TRUE (player.type ("a"));
    EXPECT_TRUE (waitForMappingLine (mappings, "note 1 60 7 0 0 0 0 1 1 1 0 0 0 0"));

    // f recalls the fourth, which Learn stores under g (note 67).
    ASSERT_TRUE (player.type ("f"));
    letAudioRun();
    ASSERT_TRUE (player.clickLearn());
    ASSERT_TRUE (player.type ("g"));
    EXPECT_TRUE (waitForMappingLine (mappings, "note 1 67 -5 0 0 0 0 1 1 1 0 0 0 0"));

    // Typing a again brings the fifth back: Learn now stores it under d (note 64).
    ASSERT_TRUE (player.type ("a"));
    letAudioRun();
    ASSERT_TRUE (player.clickLearn());
    ASSERT_TRUE (player.type ("d"));
    EXPECT_TRUE (waitForMappingLine (mappings, "note 1 64 7 0 0 0 0 1 1 1 0 0 0 0"));

    // x moves typing an octave up: k is then C6 (note 84).
    ASSERT_TRUE (player.type ("x"));
    ASSERT_TRUE (player.clickLearn());
    ASSERT_TRUE (player.type ("k"));
    EXPECT_TRUE (waitForMappingLine (mappings, "note 1 84 7 0 0 0 0 1 1 1 0 0 0 0"));

    EXPECT_EQ (quitByCloseRequest (*program), 0);
}
