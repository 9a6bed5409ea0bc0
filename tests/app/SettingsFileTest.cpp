#include "editor/UiSettings.h"
#include "platform/CreateFolder.h"
#include "platform/SettingsFileGuard.h"
#include "platform/SettingsFileWriter.h"

#include "app/SettingsFileCases.h"
#include "support/FileSizeLimit.h"
#include "support/OwnedProcess.h"
#include "support/PassableTestHome.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <grp.h>
#include <iostream>
#include <linux/capability.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace qel::test;

/** Takes from this process the capabilities that let root, or the owner of a user namespace,
    read and write any file, so file modes bind it as they bind any user. */
bool dropFileModeOverride()
{
    __user_cap_header_struct header { _LINUX_CAPABILITY_VERSION_3, 0 };
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    if (syscall (SYS_capget, &header, data) != 0)
        return false;

    for (const int capability : { CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH })
    {
        data[CAP_TO_INDEX (capability)].effective &= ~CAP_TO_MASK (capability);
        data[CAP_TO_INDEX (capability)].permitted &= ~CAP_TO_MASK (capability);
    }
    return syscall (SYS_capset, &header, data) == 0;
}

/** Runs check in a forked child bound by file modes and returns what it returned; -1 when the
    child could not be started or did not exit by itself. The child ends with _exit, so nothing
    of the test framework runs twice. */
int runBoundByFileModes (const std::function<int()>& check)
{
    const pid_t child = fork();
    if (child == 0)
        _exit (dropFileModeOverride() ? check() : 99);

    int status = 0;
    if (child < 0 || waitpid (child, &status, 0) != child || ! WIFEXITED (status))
        return -1;
    return WEXITSTATUS (status);
}

/** What check returned in a forked child; -1 when the child did not exit by itself within the
    limit (it is then killed, by its id) or could not be started. */
int runInChildWithin (int limitMs, const std::function<int()>& check)
{
    const pid_t child = fork();
    if (child == 0)
        _exit (check());
    if (child < 0)
        return -1;

    int status = 0;
    const auto until = juce::Time::getMillisecondCounter() + (juce::uint32) limitMs;
    pid_t ended = 0;
    while ((ended = waitpid (child, &status, WNOHANG)) == 0 && juce::Time::getMillisecondCounter() < until)
        juce::Thread::sleep (10);

    if (ended == 0)
    {
        kill (child, SIGKILL);
        waitpid (child, &status, 0);
    }
    return ended == child && WIFEXITED (status) ? WEXITSTATUS (status) : -1;
}

/** Settings files that cannot be read now, each put in place by a function. */
const std::vector<std::pair<const char*, std::function<bool (const juce::File&)>>> unreadableFiles {
    // A regular file whose first read fails with an I/O error.
    { "read fails", [] (const juce::File& f)
      { return juce::File ("/proc/self/mem").createSymbolicLink (f, true); } },
    { "no permission", [] (const juce::File& f)
      { return f.replaceWithText (settingsText ("<VALUE name=\"musicalTyping\" val=\"1\"/>"))
               && chmod (f.getFullPathName().toRawUTF8(), 0) == 0; } },
};

juce::String describe (const juce::File& file)
{
    struct stat info = {};
    if (lstat (file.getFullPathName().toRawUTF8(), &info) != 0)
        return "missing";
    return S_ISLNK (info.st_mode) ? "link to " + file.getLinkedTarget().getFullPathName()
                                  : "mode " + juce::String ((int) (info.st_mode & 0777)) + ", " + juce::String (info.st_size) + " bytes";
}

/** 0 when the program reads nothing of the file, never writes over it and sets nothing aside;
    otherwise the number of the first check that failed, as failures below lists them. */
int checkLeftAsItIs (const juce::File& file, const juce::String& before)
{
    if (qel::platform::setAsideUnsafeSettingsFile (file))
        return 1;
    if (qel::ui::openUiSettings() != nullptr)
        return 2;
    if (qel::ui::readUiBool (qel::ui::musicalTypingKey))
        return 3;

    qel::ui::writeUiValue (qel::ui::onboardingDoneKey, true);
    if (describe (file) != before)
        return 4;
    return settingsFolder().getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*.bad") == 0 ? 0 : 5;
}

TEST_F (SettingsFile, AFileThatCannotBeReadIsLeftAsItIsAndNeverWrittenOver)
{
    ASSERT_TRUE (settingsFolder().createDirectory());
    const auto file = qel::ui::getUiSettingsOptions().getDefaultFile();
    ASSERT_EQ (file.getParentDirectory(), settingsFolder());

    const char* const failures[] = { "nothing failed", "it was taken as readable", "the UI settings opened", "a key read its stored value",
                                     "the file was changed", "something was set aside" };
    for (const auto& [name, makeUnreadable] : unreadableFiles)
    {
        SCOPED_TRACE (name);
        clearUserFolders();
        ASSERT_TRUE (settingsFolder().createDirectory());
        ASSERT_TRUE (makeUnreadable (file));
        const auto before = describe (file);

        // Root and a user namespace's owner read any file; the child cannot, as a player cannot.
        const int failed = runBoundByFileModes ([&]
                                                { return checkLeftAsItIs (file, before); });
        EXPECT_EQ (failed, 0) << (failed >= 0 && failed < (int) std::size (failures) ? failures[failed] : "the child did not run its check");
        EXPECT_EQ (describe (file), before);
        chmod (file.getFullPathName().toRawUTF8(), 0600);
    }
}

/** One of the program's three files, written as the program writes it. */
struct ProgramFile
{
    juce::File file;
    std::function<bool()> save;
    /** Text that the save puts in the file. */
    const char* written;
};

std::vector<ProgramFile> programFiles()
{
    const auto settingsFile = settingsFolder().getChildFile ("Qel Tessivox.settings");
    return {
        { qel::ui::getUiSettingsOptions().getDefaultFile(), []
          {
              qel::ui::writeUiValue (qel::ui::musicalTypingKey, true);
              return qel::ui::readUiBool (qel::ui::musicalTypingKey);
          },
          "musicalTyping" },
        { settingsFile, [=]
          {
              // The program's start: what the framework must not read is set aside first.
              if (! qel::platform::setAsideUnsafeSettingsFile (settingsFile))
                  return false;
              juce::PropertiesFile settings (settingsFile, neverSavedByTheFramework());
              settings.setValue ("windowX", 200);
              return qel::platform::writeSettingsFile (settings);
          },
          "windowX" },
        { getMappingsFile(), []
          { return makeStandaloneProcessor()->saveMappingsFile(); },
          "QELMAP v1" },
    };
}

struct StatResult
{
    bool found = false;
    struct stat info = {};
};

/** What is at the name itself, a link not followed. */
StatResult statOf (const juce::File& file)
{
    StatResult result;
    result.found = lstat (file.getFullPathName().toRawUTF8(), &result.info) == 0;
    return result;
}

/** A file as a player may keep it; the function puts it in place of the program's file and
    returns where the program's next save must land. */
struct KeptFile
{
    const char* name;
    std::function<juce::File (const juce::File& programFile, const juce::File& elsewhere)> make;
    mode_t mode;
    bool linkStays;
};

TEST_F (SettingsFile, ALinkedFileStaysALinkAndEveryFileKeepsItsMode)
{
    // 0666 less this umask, for a file the program creates.
    const struct ScopedUmask
    {
        const mode_t previous = umask (027);
        ~ScopedUmask() { umask (previous); }
    } mask;
    const auto oldText = settingsText ("<VALUE name=\"kept\" val=\"1\"/>");
    const auto keep = [&] (const juce::File& f, mode_t mode)
    {
        return f.getParentDirectory().createDirectory() && f.replaceWithText (oldText) && chmod (f.getFullPathName().toRawUTF8(), mode) == 0;
    };
    const auto link = [] (const std::string& target, const juce::File& at)
    {
        return at.getParentDirectory().createDirectory() && symlink (target.c_str(), at.getFullPathName().toRawUTF8()) == 0;
    };

    const KeptFile kept[] = {
        { "a plain 0600 file", [&] (const juce::File& f, const juce::File&)
          { keep (f, 0600); return f; },
          0600, false },
        { "a link to a 0600 file elsewhere", [&] (const juce::File& f, const juce::File& elsewhere)
          {
              const auto target = elsewhere.getChildFile (f.getFileName());
              keep (target, 0600);
              link (target.getFullPathName().toStdString(), f);
              return target; },
          0600, true },
        { "a relative link to a relative link into another folder", [&] (const juce::File& f, const juce::File& elsewhere)
          {
              // ~/.config/Qel/<name> -> ../../dotfiles/<name> -> real/<name>
              const auto target = elsewhere.getChildFile ("real").getChildFile (f.getFileName());
              keep (target, 0604);
              link ("real/" + f.getFileName().toStdString(), elsewhere.getChildFile (f.getFileName()));
              link ("../../" + elsewhere.getFileName().toStdString() + "/" + f.getFileName().toStdString(), f);
              return target; },
          0604, true },
        { "a folder link, and in it a relative link through \"..\"", [&] (const juce::File& f, const juce::File& elsewhere)
          {
              // ~/.config/Qel -> ../dotfiles/qel, in it <name> -> ../real/<name>: ".." leaves
              // ~/dotfiles/qel, where the link lies, not ~/.config/Qel, where its name stands.
              const auto target = elsewhere.getChildFile ("real").getChildFile (f.getFileName());
              keep (target, 0604);
              elsewhere.getChildFile ("qel").createDirectory();
              link ("../" + elsewhere.getFileName().toStdString() + "/qel", f.getParentDirectory());
              link ("../real/" + f.getFileName().toStdString(), f);
              return target; },
          0604, true },
        { "no file yet", [&] (const juce::File& f, const juce::File&)
          { return f; },
          0640, false },
        { "a link to no file yet", [&] (const juce::File& f, const juce::File& elsewhere)
          {
              const auto target = elsewhere.getChildFile (f.getFileName());
              elsewhere.createDirectory();
              link (target.getFullPathName().toStdString(), f);
              return target; },
          0640, true },
        { "a link to a FIFO", [&] (const juce::File& f, const juce::File& elsewhere)
          {
              // Not the program's to replace: the name itself becomes a file of the program's.
              elsewhere.createDirectory();
              mkfifo (elsewhere.getChildFile ("pipe").getFullPathName().toRawUTF8(), 0600);
              link (elsewhere.getChildFile ("pipe").getFullPathName().toStdString(), f);
              return f; },
          0640, false },
    };

    const auto elsewhere = testHome().getChildFile ("dotfiles");
    for (const auto& programFile : programFiles())
        for (const auto& k : kept)
        {
            SCOPED_TRACE (programFile.file.getFileName() + ", " + k.name);
            clearUserFolders();
            elsewhere.deleteRecursively();
            const auto landing = k.make (programFile.file, elsewhere);
            const auto linkText = programFile.file.getNativeLinkedTarget();

            ASSERT_TRUE (programFile.save());

            EXPECT_TRUE (landing.loadFileAsString().contains (programFile.written)) << landing.getFullPathName();
            const auto landed = statOf (landing);
            ASSERT_TRUE (landed.found);
            EXPECT_TRUE (S_ISREG (landed.info.st_mode));
            EXPECT_EQ (landed.info.st_mode & 07777, k.mode);
            EXPECT_EQ (programFile.file.isSymbolicLink(), k.linkStays);
            if (k.linkStays)
            {
                EXPECT_EQ (programFile.file.getNativeLinkedTarget(), linkText);
            }
            // Nothing else was created or replaced where the file lies: no temporary file, no FIFO replaced.
            const auto fifo = statOf (elsewhere.getChildFile ("pipe"));
            EXPECT_TRUE (! fifo.found || S_ISFIFO (fifo.info.st_mode));
            EXPECT_EQ (landing.getParentDirectory().getNumberOfChildFiles (juce::File::findFiles, ".*"), 0) << "a temporary file was left behind";
        }
}

TEST_F (SettingsFile, ALinkAnotherUserMadeIsNeverFollowedToItsTarget)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "only root can give a link another owner";

    // Run by root with a player's HOME, the player's links must not lead the program's writes.
    const auto elsewhere = testHome().getChildFile ("elsewhere");
    elsewhere.deleteRecursively();
    ASSERT_TRUE (elsewhere.createDirectory());
    const auto linkOfAnotherUser = [] (const juce::File& target, const juce::File& at)
    {
        return at.getParentDirectory().createDirectory() && target.createSymbolicLink (at, true)
               && lchown (at.getFullPathName().toRawUTF8(), 4242, 4242) == 0;
    };

    const auto mappings = elsewhere.getChildFile ("mappings");
    ASSERT_TRUE (mappings.replaceWithText ("QELMAP v1"));
    ASSERT_TRUE (linkOfAnotherUser (mappings, getMappingsFile()));
    EXPECT_FALSE (makeStandaloneProcessor()->saveMappingsFile());
    EXPECT_EQ (getMappingsFile().getLinkedTarget(), mappings);

    // A broken file behind such a link: the link itself is set aside, its target stays.
    const auto broken = elsewhere.getChildFile ("broken");
    ASSERT_TRUE (broken.replaceWithText ("broken"));
    const auto uiSettings = qel::ui::getUiSettingsOptions().getDefaultFile();
    ASSERT_TRUE (linkOfAnotherUser (broken, uiSettings));
    qel::ui::writeUiValue (qel::ui::musicalTypingKey, true);
    EXPECT_FALSE (uiSettings.isSymbolicLink());
    EXPECT_TRUE (qel::ui::readUiBool (qel::ui::musicalTypingKey));
    EXPECT_EQ (uiSettings.getSiblingFile ("plugin_ui.settings.bad").getLinkedTarget(), broken);

    for (const auto& [file, text] : { std::pair { mappings, juce::String ("QELMAP v1") }, std::pair { broken, juce::String ("broken") } })
        EXPECT_EQ (file.loadFileAsString(), text);
    EXPECT_EQ (elsewhere.getNumberOfChildFiles (juce::File::findFiles, "*"), 2);
}

TEST_F (SettingsFile, AFolderLinkAnotherUserMadeIsNeverFollowed)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "only root can give a link another owner";

    // ~/.config/Qel or ~/.config itself a link of another user's, to a folder holding a file of
    // the program's name: not written, not set aside, not replaced.
    const auto elsewhere = testHome().getChildFile ("elsewhere");
    for (const auto& programFile : programFiles())
        for (const auto& linked : { settingsFolder(), settingsFolder().getParentDirectory() })
        {
            SCOPED_TRACE (programFile.file.getFileName() + " behind " + linked.getFileName());
            clearUserFolders();
            elsewhere.deleteRecursively();
            const auto behind = elsewhere.getChildFile (programFile.file.getRelativePathFrom (linked));
            ASSERT_TRUE (behind.getParentDirectory().createDirectory() && behind.replaceWithText ("not a settings file"));
            ASSERT_TRUE (linked.getParentDirectory().createDirectory() && elsewhere.createSymbolicLink (linked, true)
                         && lchown (linked.getFullPathName().toRawUTF8(), 4242, 4242) == 0);

            EXPECT_FALSE (programFile.save());
            EXPECT_EQ (behind.loadFileAsString(), juce::String ("not a settings file"));
            EXPECT_EQ (elsewhere.findChildFiles (juce::File::findFilesAndDirectories, true, "*").size(), linked == settingsFolder() ? 1 : 2);
        }
}

TEST_F (SettingsFile, ALinkLoopFailsTheSaveAtOnce)
{
    // a -> b -> a, at the file's name and at its folder's.
    const auto loop = [] (const juce::File& a)
    {
        const auto b = a.getSiblingFile (a.getFileName() + " loop");
        return a.getParentDirectory().createDirectory() && symlink (b.getFullPathName().toRawUTF8(), a.getFullPathName().toRawUTF8()) == 0
               && symlink (a.getFullPathName().toRawUTF8(), b.getFullPathName().toRawUTF8()) == 0;
    };

    for (const auto& programFile : programFiles())
        for (const auto& looped : { programFile.file, programFile.file.getParentDirectory() })
        {
            SCOPED_TRACE (programFile.file.getFileName() + ", a loop at " + looped.getFileName());
            clearUserFolders();
            ASSERT_TRUE (loop (looped));

            // In a child, so that a save that never ends can be stopped. The settings writer is
            // also given the name directly, as the program's start refuses a file it cannot read.
            const auto saveFailed = [&]
            {
                if (programFile.save())
                    return 1;
                juce::PropertiesFile settings (programFile.file, neverSavedByTheFramework());
                settings.setValue ("windowX", 200);
                return qel::platform::writeSettingsFile (settings) ? 2 : 0;
            };
            EXPECT_EQ (runInChildWithin (30000, saveFailed), 0) << "a save succeeded (1, 2) or did not end (-1)";
            EXPECT_TRUE (looped.isSymbolicLink());
        }
}

namespace
{
/** A player's user and group, other than the program's (root's). */
constexpr uid_t playerUser = 4242;
constexpr gid_t playerGroup = 4343;

bool ownedByThePlayer (const juce::File& file)
{
    const auto found = statOf (file);
    return found.found && found.info.st_uid == playerUser && found.info.st_gid == playerGroup;
}

bool giveToThePlayer (const juce::File& file)
{
    return lchown (file.getFullPathName().toRawUTF8(), playerUser, playerGroup) == 0;
}

/** 0 when, run with the player's ids, every file holds what root wrote and saves again; otherwise
    1 + the failed check: 3 × the file's place in programFiles(), + 1 when it could not be saved. */
/** Makes this process (a forked child) the player's, as any process the player starts is. */
bool becomeThePlayer()
{
    const gid_t groups[] = { playerGroup };
    return setgroups (1, groups) == 0 && setresgid (playerGroup, playerGroup, playerGroup) == 0
           && setresuid (playerUser, playerUser, playerUser) == 0;
}

int checkThePlayerReadsAndSaves()
{
    if (! becomeThePlayer())
        return 99;

    const auto files = programFiles();
    for (size_t i = 0; i < files.size(); ++i)
    {
        if (! files[i].file.loadFileAsString().contains (files[i].written))
            return 1 + 3 * (int) i;
        if (! files[i].save())
            return 2 + 3 * (int) i;
    }
    return 0;
}
} // namespace

TEST_F (SettingsFile, FilesRootWritesWithAPlayersHomeStayThePlayers)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "only root can act for a player of other ids";

    // Run by root with the player's HOME, as `sudo -E` runs a program: the player must still be
    // able to pass through it, and ~/.config is the player's.
    const PassableTestHome passable;
    ASSERT_TRUE (passable.isPassable());

    const auto config = settingsFolder().getParentDirectory();
    const std::pair<const char*, std::function<bool()>> layouts[] = {
        { "the player's 0600 files", [&]
          {
              for (const auto& programFile : programFiles())
                  if (! programFile.file.replaceWithText (settingsText ({})) || ! giveToThePlayer (programFile.file)
                      || chmod (programFile.file.getFullPathName().toRawUTF8(), 0600) != 0)
                      return false;
              return true;
          } },
        { "no files yet", []
          { return true; } },
        { "no folder yet", [&]
          { return settingsFolder().deleteRecursively(); } },
        { "a FIFO of the player's at each name", [&]
          {
              for (const auto& programFile : programFiles())
                  if (mkfifo (programFile.file.getFullPathName().toRawUTF8(), 0600) != 0 || ! giveToThePlayer (programFile.file))
                      return false;
              return true;
          } },
        // Last, as the HOME stays the player's: every folder on the way is made the player's.
        { "no ~/.config yet, in a HOME of the player's", [&]
          { return config.deleteRecursively() && giveToThePlayer (testHome()); } },
    };

    for (const auto& [name, layout] : layouts)
    {
        SCOPED_TRACE (name);
        clearUserFolders();
        ASSERT_TRUE (settingsFolder().createDirectory() && giveToThePlayer (config) && giveToThePlayer (settingsFolder()));
        ASSERT_TRUE (layout());

        for (const auto& programFile : programFiles())
        {
            SCOPED_TRACE (programFile.file.getFileName());
            ASSERT_TRUE (programFile.save());
            EXPECT_TRUE (ownedByThePlayer (programFile.file));
            EXPECT_TRUE (S_ISREG (statOf (programFile.file).info.st_mode));
            if (juce::String (name).contains ("0600"))
            {
                EXPECT_EQ (statOf (programFile.file).info.st_mode & 07777, 0600u);
            }
        }
        EXPECT_TRUE (ownedByThePlayer (settingsFolder()));
        EXPECT_TRUE (ownedByThePlayer (config));

        const int failed = runInChildWithin (60000, checkThePlayerReadsAndSaves);
        EXPECT_EQ (failed, 0) << "1 + 3 × the file's place, + 1 when it could not be saved; 99: the player's ids were refused";
    }
}

// Runs on its own, and inside the next test under strace.
TEST_F (SettingsFile, TheThreeFilesAreWrittenByTheirOwnWriters)
{
    qel::ui::writeUiValue (qel::ui::musicalTypingKey, true);
    EXPECT_TRUE (qel::ui::readUiBool (qel::ui::musicalTypingKey));

    juce::PropertiesFile settings (settingsFolder().getChildFile ("Qel Tessivox.settings"), neverSavedByTheFramework());
    settings.setValue ("windowX", 200);
    EXPECT_TRUE (qel::platform::writeSettingsFile (settings));

    const auto processor = makeStandaloneProcessor();
    EXPECT_TRUE (processor->saveMappingsFile());
    EXPECT_TRUE (getMappingsFile().existsAsFile());

    // Once more, each writer now replacing a file of its own.
    qel::ui::writeUiValue (qel::ui::musicalTypingKey, false);
    EXPECT_FALSE (qel::ui::readUiBool (qel::ui::musicalTypingKey));
    settings.setValue ("windowX", 300);
    EXPECT_TRUE (qel::platform::writeSettingsFile (settings));
    EXPECT_TRUE (processor->saveMappingsFile());
}

TEST_F (SettingsFile, EachFileReachesTheDiskBeforeItsRenameAndItsFolderAfterIt)
{
    if (! juce::File ("/usr/bin/strace").existsAsFile())
        GTEST_SKIP() << "needs strace";

    const auto log = testHome().getChildFile ("strace.log");
    const std::string self = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName().toStdString();
    // LeakSanitizer cannot run under a tracer; the writers run untraced, leaks checked, in the test above.
    const auto* sanitizerOptions = std::getenv ("ASAN_OPTIONS");
    const OwnedProcess::Environment environment { { "ASAN_OPTIONS", std::string (sanitizerOptions != nullptr ? sanitizerOptions : "") + ":detect_leaks=0" } };
    std::string output;
    const auto status = OwnedProcess::run ({ "strace", "-f", "-qq", "-y", "-s", "0", "-e", "trace=write,pwrite64,writev,fchmod,fsync,fdatasync,rename,renameat,renameat2",
                                             "-o", log.getFullPathName().toStdString(), self,
                                             "--gtest_filter=SettingsFile.TheThreeFilesAreWrittenByTheirOwnWriters" },
                                           environment, &output, 60000);
    ASSERT_EQ (status, 0) << output;

    // The calls in order, each as a name and the paths it names.
    juce::StringArray calls;
    calls.addLines (log.loadFileAsString());
    const auto quotedPaths = [] (const juce::String& call)
    {
        juce::StringArray paths;
        for (auto rest = call; rest.containsChar ('"');)
        {
            const auto path = rest.fromFirstOccurrenceOf ("\"", false, false).upToFirstOccurrenceOf ("\"", false, false);
            paths.add (path);
            rest = rest.fromFirstOccurrenceOf ("\"" + path + "\"", false, false);
        }
        return paths;
    };
    // Where calls whose name contains the word are made on the file at path, in order.
    const auto indicesOf = [&] (const char* word, const juce::String& path, int from, int to)
    {
        juce::Array<int> found;
        for (int i = from; i < to; ++i)
            if (calls[i].upToFirstOccurrenceOf ("(", false, false).contains (word) && calls[i].contains ("<" + path + ">"))
                found.add (i);
        return found;
    };
    const auto flushOf = [&] (const juce::String& path, int from, int to)
    { return ! indicesOf ("sync", path, from, to).isEmpty(); };

    // The program under strace has a HOME of its own: its files are known by their folder's tail.
    int filesChecked = 0;
    for (const juce::String name : { "plugin_ui.settings", "Qel Tessivox.settings", "midi_mappings.qelmap" })
    {
        SCOPED_TRACE (name);
        bool replacing = false;
        for (int i = 0; i < calls.size(); ++i)
        {
            const auto paths = quotedPaths (calls[i]);
            if (! calls[i].contains ("rename") || paths.size() != 2 || ! paths[1].endsWith ("/.config/Qel/" + name))
                continue;

            // The folder's flush comes before the next rename of this process.
            int next = i + 1;
            while (next < calls.size() && ! calls[next].contains ("rename"))
                ++next;
            // Every byte is written before the file's last flush, and that flush comes before the rename.
            const auto writes = indicesOf ("write", paths[0], 0, calls.size());
            const auto flushes = indicesOf ("sync", paths[0], 0, i);
            EXPECT_FALSE (writes.isEmpty()) << "the new file was never written";
            EXPECT_FALSE (flushes.isEmpty()) << "the new file was not flushed before the rename";
            if (! writes.isEmpty() && ! flushes.isEmpty())
            {
                EXPECT_LT (writes.getLast(), flushes.getLast()) << "the new file was written after its flush";
            }
            EXPECT_TRUE (flushOf (paths[1].dropLastCharacters (name.length() + 1), i + 1, next))
                << "the folder was not flushed after the rename";

            // A file that replaces another takes its mode before it holds a byte others may not read.
            const auto modeChanges = indicesOf ("chmod", paths[0], 0, i);
            if (replacing && ! writes.isEmpty())
            {
                EXPECT_FALSE (modeChanges.isEmpty()) << "the replacing file did not take the old file's mode";
                EXPECT_LT (modeChanges.getFirst(), writes.getFirst()) << "the replacing file was written before it took the old mode";
            }
            replacing = true;
            ++filesChecked;
        }
    }
    EXPECT_EQ (filesChecked, 6) << log.loadFileAsString();
}

TEST_F (SettingsFile, SavesThatMakeTheFolderAtOnceAllLand)
{
    // Two programs started at once, or two files saved at once, may both find ~/.config/Qel
    // missing: whichever makes it first, the other's save still lands in it.
    constexpr int numSavers = 6;
    for (int round = 0; round < 40; ++round)
    {
        clearUserFolders();
        std::vector<std::unique_ptr<juce::PropertiesFile>> files;
        for (int i = 0; i < numSavers; ++i)
        {
            files.push_back (std::make_unique<juce::PropertiesFile> (settingsFolder().getChildFile ("saver " + juce::String (i) + ".settings"),
                                                                     neverSavedByTheFramework()));
            files.back()->setValue ("windowX", i);
        }

        std::atomic<int> ready { 0 };
        std::atomic<int> failed { 0 };
        std::vector<std::thread> savers;
        for (auto& file : files)
            savers.emplace_back ([&]
                                 {
                ++ready;
                while (ready < numSavers)
                    std::this_thread::yield();
                if (! qel::platform::writeSettingsFile (*file))
                    ++failed; });
        for (auto& saver : savers)
            saver.join();

        ASSERT_EQ (failed, 0) << "in round " << round;
        EXPECT_EQ (settingsFolder().getNumberOfChildFiles (juce::File::findFiles, "*.settings"), numSavers);
    }
}

namespace
{
/** A process of the player's that swaps the player's folder with a link of the player's, which
    leads to another folder, as fast as it can until it is stopped (by its id). Each time round it
    also puts a broken settings file in the player's folder where there is none. */
class FolderSwapper
{
public:
    FolderSwapper (const juce::File& folder, const juce::File& link, const char* brokenFileName)
    {
        const int folderFd = ::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        pid = folderFd < 0 ? -1 : fork();
        if (pid == 0)
        {
            if (! becomeThePlayer())
                _exit (99);
            for (;;)
            {
                renameat2 (AT_FDCWD, folder.getFullPathName().toRawUTF8(), AT_FDCWD, link.getFullPathName().toRawUTF8(), RENAME_EXCHANGE);
                const int fd = openat (folderFd, brokenFileName, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
                if (fd >= 0 && write (fd, "broken", 6) == 6)
                    close (fd);
            }
        }
        if (folderFd >= 0)
            ::close (folderFd);
    }

    ~FolderSwapper() { stop(); }

    /** True when it was still swapping; the folder is afterwards at its name again. */
    bool stop()
    {
        if (pid <= 0)
            return false;

        int status = 0;
        const bool wasRunning = waitpid (pid, &status, WNOHANG) == 0;
        kill (pid, SIGKILL);
        waitpid (pid, &status, 0);
        pid = -1;
        return wasRunning;
    }

private:
    pid_t pid = -1;
};

/** Every file and folder in folder, hidden ones too, with a regular file's text: "name: text". */
juce::StringArray contentsOf (const juce::File& folder)
{
    juce::StringArray contents;
    for (const auto& f : folder.findChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, true, "*"))
        contents.add (f.getRelativePathFrom (folder) + (f.existsAsFile() ? ": " + f.loadFileAsString() : juce::String()));
    for (const auto& f : folder.findChildFiles (juce::File::findFilesAndDirectories, true, ".*"))
        contents.add (f.getRelativePathFrom (folder));
    contents.sort (false);
    return contents;
}
} // namespace

TEST_F (SettingsFile, RootWritesNothingWhereThePlayerSwapsAFolderForALink)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "only root can act for a player of other ids";

    // Run by root with the player's HOME, the player may swap ~/.config/Qel for a link of the
    // player's to a folder only root may write, at any moment of a save: nothing of root's may
    // land there, and the player's own file stays whole.
    const PassableTestHome passable;
    ASSERT_TRUE (passable.isPassable());

    const auto rootOnly = testHome().getChildFile ("root only");
    const auto swapLink = settingsFolder().getSiblingFile ("Qel swapped");
    const auto settingsFile = settingsFolder().getChildFile ("Qel Tessivox.settings");
    const auto uiFile = settingsFolder().getChildFile ("plugin_ui.settings");
    const juce::String rootOnlyBefore ("plugin_ui.settings: root's own");

    juce::PropertiesFile settings (settingsFile, neverSavedByTheFramework());
    const std::pair<const char*, std::function<bool (int)>> operations[] = {
        { "saving the settings", [&] (int round)
          {
              settings.setValue ("windowX", round);
              return qel::platform::writeSettingsFile (settings);
          } },
        { "making a folder", [&] (int round)
          { return qel::platform::createFolder (settingsFolder().getChildFile ("made " + juce::String (round))); } },
        { "setting a broken file aside", [&] (int)
          { return qel::platform::setAsideUnsafeSettingsFile (uiFile); } },
    };

    for (const auto& [name, operation] : operations)
    {
        SCOPED_TRACE (name);
        clearUserFolders();
        rootOnly.deleteRecursively();
        ASSERT_TRUE (rootOnly.createDirectory() && rootOnly.getChildFile ("plugin_ui.settings").replaceWithText ("root's own"));
        ASSERT_TRUE (settingsFolder().createDirectory() && giveToThePlayer (settingsFolder().getParentDirectory())
                     && giveToThePlayer (settingsFolder()));
        ASSERT_TRUE (settingsFile.replaceWithText (settingsText ("<VALUE name=\"windowX\" val=\"1\"/>")) && giveToThePlayer (settingsFile));
        ASSERT_TRUE (rootOnly.createSymbolicLink (swapLink, true) && giveToThePlayer (swapLink));

        int rounds = 0;
        int succeeded = 0;
        int swapsSeen = 0;
        {
            FolderSwapper swapper (settingsFolder(), swapLink, "plugin_ui.settings");
            for (const auto until = juce::Time::getMillisecondCounter() + 4000; juce::Time::getMillisecondCounter() < until; ++rounds)
            {
                succeeded += operation (rounds) ? 1 : 0;
                swapsSeen += settingsFolder().isSymbolicLink() ? 1 : 0;
            }
            EXPECT_TRUE (swapper.stop()) << "the player's process did not run";
        }
        if (settingsFolder().isSymbolicLink())
        {
            ASSERT_EQ (renameat2 (AT_FDCWD, settingsFolder().getFullPathName().toRawUTF8(), AT_FDCWD, swapLink.getFullPathName().toRawUTF8(),
                                  RENAME_EXCHANGE),
                       0);
        }

        std::cout << "[          ] " << name << ": " << succeeded << " of " << rounds << " rounds succeeded, the link seen in " << swapsSeen << std::endl;
        EXPECT_GT (succeeded, 0);
        EXPECT_GT (swapsSeen, 0);
        EXPECT_EQ (contentsOf (rootOnly).joinIntoString (" | "), rootOnlyBefore);
        EXPECT_TRUE (ownedByThePlayer (settingsFile));
        EXPECT_TRUE (settingsFile.loadFileAsString().contains ("windowX")) << settingsFile.loadFileAsString();
    }
}
