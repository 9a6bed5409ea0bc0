#include "app/StandaloneTest.h"

#include "support/PassableTestHome.h"
#include "support/TestSupport.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace qel::test;

namespace
{
bool waitForFile (const juce::File& file, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
    while (! file.existsAsFile() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for (std::chrono::milliseconds (50));
    return file.existsAsFile();
}

using StartAndQuit = StandaloneTest;

struct StatResult
{
    bool found = false;
    struct stat info = {};
};

/** Whether the process still has a handler of its own for the signal (its status lists the
    caught signals as a hexadecimal mask). */
bool catchesSignal (pid_t pid, int signal)
{
    std::ifstream status ("/proc/" + std::to_string (pid) + "/status");
    for (std::string line; std::getline (status, line);)
        if (line.rfind ("SigCgt:", 0) == 0)
            return ((std::stoull (line.substr (7), nullptr, 16) >> (signal - 1)) & 1) != 0;
    return false;
}

/** How the program is asked to quit: a close request, or one of these signals. */
struct QuitBy
{
    const char* name;
    int signal;
};

void PrintTo (const QuitBy& quitBy, std::ostream* out)
{
    *out << quitBy.name;
}

class OrderlyQuit : public StandaloneTest,
                    public ::testing::WithParamInterface<QuitBy>
{
protected:
    std::optional<int> quit (OwnedProcess& program)
    {
        return GetParam().signal == 0 ? quitByCloseRequest (program) : quitBySignal (program, GetParam().signal);
    }
};
} // namespace

TEST_F (StartAndQuit, FirstStartShowsALiveCentredWindowAndWritesTheInputDefault)
{
    auto program = launch();
    const auto window = waitForMainWindow();
    ASSERT_TRUE (window.has_value());

    EXPECT_EQ (window->pid, program->pid());
    EXPECT_GT (window->frameTop, 0) << "the window manager's title bar frames the window";
    // The window's own area is the editor's, with no strip or border around it.
    EXPECT_EQ (window->width, 720);
    EXPECT_EQ (window->height, 584);
    EXPECT_LE (std::abs (window->x + window->width / 2 - desktop->screenWidth() / 2), window->frameLeft + 4);
    EXPECT_LE (std::abs (window->y + window->height / 2 - desktop->screenHeight() / 2), window->frameTop + 4);

    // The input is live: the tone comes straight back (no harmony on a first start).
    const auto output = playThroughProgram (220.0, 0.5);
    EXPECT_GT (rms (output), 0.1);
    EXPECT_LT (centsBetween (frequencyOfMostPeriods (output, 48000.0), 220.0), 25.0);

    // The settings are written a few seconds after the default was stored, without a quit.
    ASSERT_TRUE (waitForFile (launcher.settingsFile(), 15000));
    const auto saved = settings();
    ASSERT_EQ (saved.count ("shouldMuteInput"), 1u);
    EXPECT_EQ (saved.at ("shouldMuteInput"), "");

    EXPECT_EQ (quitByCloseRequest (*program), 0);
}

TEST_P (OrderlyQuit, SavesStatePositionAndDevicesAndTheNextStartRestoresThem)
{
    // A state of the few parameters that differ from the defaults: the state the program saves
    // holds them all, so it can be told from this one.
    const std::map<juce::String, float> changed { { "INTERVAL_B", 5.0f }, { "CENTS_C", 17.0f }, { "DRYWET", 80.0f } };
    const auto handWritten = makeStateBlock ("<Parameters><PARAM id=\"INTERVAL_B\" value=\"5\"/><PARAM id=\"CENTS_C\" value=\"17\"/>"
                                             "<PARAM id=\"DRYWET\" value=\"80\"/></Parameters>");
    ASSERT_TRUE (writeProgramSettings ({ { "filterState", handWritten }, { "windowX", "200" }, { "windowY", "150" } }));

    for (int start = 1; start <= 2; ++start)
    {
        SCOPED_TRACE ("start " + std::to_string (start));
        auto program = launch();
        const auto window = waitForMainWindow();
        ASSERT_TRUE (window.has_value());
        // The frame, title bar included, sits where the settings say.
        EXPECT_EQ (window->x - window->frameLeft, 200);
        EXPECT_EQ (window->y - window->frameTop, 150);
        EXPECT_EQ (window->width, 720);
        EXPECT_EQ (window->height, 584);

        EXPECT_EQ (quit (*program), 0);

        const auto saved = settings();
        EXPECT_EQ (saved.count ("audioSetup"), 1u);
        ASSERT_EQ (saved.count ("shouldMuteInput"), 1u);
        EXPECT_EQ (saved.at ("shouldMuteInput"), "0");
        ASSERT_EQ (saved.count ("windowX"), 1u);
        ASSERT_EQ (saved.count ("windowY"), 1u);
        EXPECT_EQ (saved.at ("windowX"), "200");
        EXPECT_EQ (saved.at ("windowY"), "150");

        ASSERT_EQ (saved.count ("filterState"), 1u);
        EXPECT_NE (saved.at ("filterState"), handWritten) << "the state was not saved at the quit";
        const auto parameters = decodeFilterState (saved.at ("filterState"));
        ASSERT_FALSE (parameters.empty()) << "the saved state does not decode";
        for (const auto& [id, value] : changed)
            EXPECT_FLOAT_EQ (parameters.at (id), value) << id;
    }
}

INSTANTIATE_TEST_SUITE_P (StartAndQuit, OrderlyQuit,
                          ::testing::Values (QuitBy { "CloseRequest", 0 }, QuitBy { "Sigterm", SIGTERM }, QuitBy { "Sighup", SIGHUP },
                                             QuitBy { "Sigint", SIGINT }),
                          [] (const auto& quitBy)
                          { return std::string (quitBy.param.name); });

TEST_F (StartAndQuit, AMutedInputSetByHandStaysMuted)
{
    ASSERT_TRUE (writeProgramSettings ({ { "shouldMuteInput", "1" } }));

    auto program = launch();
    ASSERT_TRUE (waitForMainWindow().has_value());
    EXPECT_LT (rms (playThroughProgram (220.0, 0.5)), 1.0e-4);
    EXPECT_EQ (quitByCloseRequest (*program), 0);

    EXPECT_EQ (settings()["shouldMuteInput"], "1");
}

TEST_F (StartAndQuit, ASecondStartLeavesOneWindowAndOneAudioEngine)
{
    auto first = launch();
    ASSERT_TRUE (waitForMainWindow().has_value());
    ASSERT_GT (rms (playThroughProgram (220.0, 0.25)), 0.1);
    // Once the first instance has written its settings, nothing changes them while it runs.
    ASSERT_TRUE (waitForFile (launcher.settingsFile(), 15000));
    const auto settingsBefore = launcher.settingsFile().loadFileAsString();

    auto second = launch();
    EXPECT_EQ (second->waitForExit (30000), 0);

    int windows = 0;
    for (const auto& w : desktop->managedWindows())
        windows += w.title == windowTitle ? 1 : 0;
    EXPECT_EQ (windows, 1);

    JackProbe probe (jack->name(), 220.0, 0.0f);
    ASSERT_TRUE (probe.isOpen());
    const auto ports = probe.ports ("^Qel Tessivox");
    EXPECT_EQ (ports.size(), 4u); // one client: two inputs, two outputs
    for (const auto& port : ports)
        EXPECT_EQ (port.rfind ("Qel Tessivox:", 0), 0u) << port;

    EXPECT_EQ (launcher.settingsFile().loadFileAsString(), settingsBefore) << "the second start wrote the settings";
    EXPECT_GT (rms (playThroughProgram (220.0, 0.25)), 0.1) << "the first instance stopped playing";
    EXPECT_EQ (quitByCloseRequest (*first), 0);
}

TEST_F (StartAndQuit, ASettingsFileThatCannotBeWrittenCompletelyIsKeptAsItWas)
{
    // A file already holding a state: the program's own writes would have to grow it.
    ASSERT_TRUE (writeProgramSettings ({ { "filterState", makeFilterState ({ { "INTERVAL_A", 7.0f } }) },
                                         { "windowX", "200" },
                                         { "windowY", "150" } }));
    const auto before = launcher.settingsFile().loadFileAsString();

    // Writes stop at the file's present size, as on a full disk; SIGXFSZ is ignored, so a write
    // fails short instead of ending the program.
    launcher.commandPrefix = { "sh", "-c", "trap '' XFSZ; exec prlimit --fsize=" + std::to_string (before.length()) + " -- \"$@\"",
                               "sh" };
    auto program = launch();
    ASSERT_TRUE (waitForMainWindow().has_value());
    EXPECT_EQ (quitByCloseRequest (*program), 0);

    EXPECT_EQ (launcher.settingsFile().loadFileAsString(), before);
    // Nothing half-written was left beside it: only the program's own files are there (the
    // editor's settings file is small enough to be written under the limit).
    for (const auto& entry : juce::RangedDirectoryIterator (launcher.settingsFile().getParentDirectory(), false, "*",
                                                            juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles))
        EXPECT_TRUE (entry.getFile() == launcher.settingsFile() || entry.getFile().getFileName() == "plugin_ui.settings")
            << entry.getFile().getFileName().toStdString();
    EXPECT_EQ (launcher.settingsFile().getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories, ".*"), 0)
        << "a temporary file was left beside the settings file";
}

TEST_F (StartAndQuit, ASettingsFileLinkedFromAnotherFolderStaysALinkToAFileOfItsMode)
{
    // The player's configuration lives in a folder of its own, linked into place.
    const auto kept = launcher.home.getChildFile ("dotfiles/Qel Tessivox.settings");
    ASSERT_TRUE (kept.getParentDirectory().createDirectory());
    ASSERT_TRUE (writeSettings (kept, { { "windowX", "200" }, { "windowY", "150" } }));
    ASSERT_EQ (chmod (kept.getFullPathName().toRawUTF8(), 0600), 0);
    const auto file = launcher.settingsFile();
    ASSERT_TRUE (file.getParentDirectory().createDirectory());
    const juce::String linkText ("../../dotfiles/Qel Tessivox.settings");
    ASSERT_EQ (symlink (linkText.toRawUTF8(), file.getFullPathName().toRawUTF8()), 0);

    auto program = launch();
    ASSERT_TRUE (waitForMainWindow().has_value());
    EXPECT_EQ (quitByCloseRequest (*program), 0);

    EXPECT_EQ (file.getNativeLinkedTarget(), linkText);
    struct stat info = {};
    ASSERT_EQ (lstat (kept.getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_TRUE (S_ISREG (info.st_mode));
    EXPECT_EQ (info.st_mode & 07777, 0600u);
    EXPECT_EQ (readSettings (kept).count ("filterState"), 1u) << "the quit did not save through the link";
}

namespace
{
/** A player's user and group, other than the program's (root's). */
constexpr uid_t playerUser = 4242;
constexpr gid_t playerGroup = 4343;

StatResult statOf (const juce::File& file)
{
    StatResult result;
    result.found = stat (file.getFullPathName().toRawUTF8(), &result.info) == 0;
    return result;
}

bool ownedByThePlayer (const juce::File& file)
{
    const auto found = statOf (file);
    return found.found && found.info.st_uid == playerUser && found.info.st_gid == playerGroup;
}
} // namespace

TEST_F (StartAndQuit, AfterARootRunWithThePlayersHomeThePlayersNextRunReadsAndSavesItsSettings)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "only root can act for a player of other ids";

    // The test's HOME, which holds the player's, must let the player pass.
    const PassableTestHome passable;
    ASSERT_TRUE (passable.isPassable());

    const auto file = launcher.settingsFile();
    const auto uiFile = file.getSiblingFile ("plugin_ui.settings");
    const auto give = [] (const juce::File& f)
    { return chown (f.getFullPathName().toRawUTF8(), playerUser, playerGroup) == 0; };

    for (const bool playerHasFiles : { true, false })
    {
        SCOPED_TRACE (playerHasFiles ? "a player with a 0600 settings file" : "a new player");
        launcher.home.deleteRecursively();
        ASSERT_TRUE (launcher.home.createDirectory() && give (launcher.home));
        launcher.commandPrefix.clear();
        if (playerHasFiles)
        {
            ASSERT_TRUE (writeProgramSettings ({ { "filterState", makeFilterState ({ { "INTERVAL_B", 5.0f } }) } }));
            for (const auto& f : { file.getParentDirectory().getParentDirectory(), file.getParentDirectory(), file })
                ASSERT_TRUE (give (f));
            ASSERT_EQ (chmod (file.getFullPathName().toRawUTF8(), 0600), 0);
        }

        // Run by root with the player's HOME, as `sudo -E` runs it.
        auto program = launch (false);
        ASSERT_TRUE (waitForMainWindow().has_value());
        ASSERT_TRUE (waitForFile (file, 15000));
        EXPECT_EQ (quitByCloseRequest (*program), 0);
        for (const auto& f : { file.getParentDirectory(), file, uiFile })
            EXPECT_TRUE (ownedByThePlayer (f)) << f.getFullPathName();
        // Nothing else the run left in the player's ~/.config is root's either.
        for (const auto& entry : juce::RangedDirectoryIterator (launcher.home.getChildFile (".config"), true, "*", juce::File::findFilesAndDirectories))
            EXPECT_TRUE (ownedByThePlayer (entry.getFile())) << entry.getFile().getFullPathName();
        if (playerHasFiles)
        {
            EXPECT_EQ (statOf (file).info.st_mode & 07777, 0600u);
        }

        // The player's own next run reads the file and saves it again at the quit.
        const auto rootsFile = statOf (file);
        launcher.commandPrefix = { "setpriv", "--reuid=" + std::to_string (playerUser), "--regid=" + std::to_string (playerGroup),
                                   "--clear-groups", "--" };
        program = launch (false);
        ASSERT_TRUE (waitForMainWindow().has_value());
        EXPECT_EQ (quitByCloseRequest (*program), 0);

        EXPECT_NE (statOf (file).info.st_ino, rootsFile.info.st_ino) << "the player's run did not save the file";
        EXPECT_TRUE (ownedByThePlayer (file));
        if (playerHasFiles)
        {
            const auto saved = settings();
            ASSERT_EQ (saved.count ("filterState"), 1u);
            EXPECT_FLOAT_EQ (decodeFilterState (saved.at ("filterState"))["INTERVAL_B"], 5.0f) << "the player's run did not read the file";
        }
    }
}

TEST_F (StartAndQuit, ASecondQuitSignalEndsAProgramWhoseOrderlyQuitHangs)
{
    const std::pair<int, int> signalPairs[] = { { SIGTERM, SIGTERM }, { SIGINT, SIGHUP } };

    for (const auto& [first, second] : signalPairs)
    {
        SCOPED_TRACE (std::to_string (first) + " then " + std::to_string (second));
        auto program = launch();
        ASSERT_TRUE (waitForMainWindow().has_value());
        ASSERT_TRUE (catchesSignal (program->pid(), first));

        // A hung audio server holds the orderly quit where it closes the device.
        jack->pause();
        program->sendSignal (first);
        // The kernel drops the first signal's handler as it runs; the handler then drops the others.
        for (int i = 0; i < 500 && (catchesSignal (program->pid(), first) || catchesSignal (program->pid(), second)); ++i)
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        EXPECT_FALSE (catchesSignal (program->pid(), second)) << "the first signal left the handler in place";

        program->sendSignal (second);
        EXPECT_EQ (program->waitForExit (5000), 128 + second);
        jack->resume();
    }
}

// Closing the devices waits on the audio server for as long as it hangs: the session is saved
// before, and the program ends anyway soon after.
TEST_F (StartAndQuit, AQuitWithAStoppedAudioServerEndsInTimeAndKeepsTheSession)
{
    // A state of two parameters: the state the program saves holds them all, so it can be told
    // from this one.
    const auto handWritten = makeStateBlock ("<Parameters><PARAM id=\"INTERVAL_B\" value=\"5\"/><PARAM id=\"DRYWET\" value=\"80\"/></Parameters>");
    ASSERT_TRUE (writeProgramSettings ({ { "filterState", handWritten }, { "windowX", "200" }, { "windowY", "150" } }));

    auto program = launch();
    const auto started = waitForMainWindow();
    ASSERT_TRUE (started.has_value());
    ASSERT_GT (rms (playThroughProgram (220.0, 0.25)), 0.1);

    // The player moves the window in this session.
    desktop->requestMove (started->id, 340, 260);
    std::optional<DesktopSession::Window> moved;
    for (int i = 0; i < 200 && ! (moved.has_value() && moved->x != started->x && moved->y != started->y); ++i)
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (25));
        moved = waitForMainWindow();
    }
    ASSERT_TRUE (moved.has_value() && moved->x != started->x && moved->y != started->y) << "the window did not move";

    jack->pause();
    desktop->requestClose (moved->id);
    const auto status = program->waitForExit (5000);
    jack->resume();
    EXPECT_EQ (status, std::optional<int> (0)) << "the program did not end within 5 s of the close request";

    const auto saved = settings();
    ASSERT_EQ (saved.count ("windowX"), 1u);
    ASSERT_EQ (saved.count ("windowY"), 1u);
    EXPECT_EQ (saved.at ("windowX"), juce::String (moved->x - moved->frameLeft));
    EXPECT_EQ (saved.at ("windowY"), juce::String (moved->y - moved->frameTop));
    ASSERT_EQ (saved.count ("filterState"), 1u);
    EXPECT_NE (saved.at ("filterState"), handWritten) << "the state was not saved at the quit";
    const auto parameters = decodeFilterState (saved.at ("filterState"));
    ASSERT_FALSE (parameters.empty()) << "the saved state does not decode";
    EXPECT_FLOAT_EQ (parameters.at ("INTERVAL_B"), 5.0f);
    EXPECT_FLOAT_EQ (parameters.at ("DRYWET"), 80.0f);
    ASSERT_EQ (saved.count ("audioSetup"), 1u);
    const auto device = juce::parseXML (saved.at ("audioSetup"));
    ASSERT_NE (device, nullptr);
    EXPECT_EQ (device->getStringAttribute ("deviceType"), "JACK");
    EXPECT_EQ (saved.count ("shouldMuteInput"), 1u);
}
