#include "platform/UrlLauncher.h"
#include "platform/linux/ChildProgram.h"
#include "platform/RevealFile.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
/** The process ids of this process's children that have ended but were never waited for. Only
    our own children are read, and one that is reaped between listing and reading is skipped. */
std::vector<int> zombieChildren()
{
    std::vector<int> zombies;
    for (const auto& task : juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
    {
        std::ifstream children (task.getChildFile ("children").getFullPathName().toStdString());
        for (int pid = 0; children >> pid;)
        {
            // "pid (name) state ...": the name may hold spaces and parentheses, the state cannot.
            std::ifstream in ("/proc/" + std::to_string (pid) + "/stat");
            const std::string stat ((std::istreambuf_iterator<char> (in)), std::istreambuf_iterator<char>());
            const auto nameEnd = stat.rfind (')');
            std::string state;
            if (nameEnd != std::string::npos && std::istringstream (stat.substr (nameEnd + 1)) >> state && state == "Z")
                zombies.push_back (pid);
        }
    }
    return zombies;
}

/** Puts a stand-in xdg-open first on PATH; it writes its argument count and arguments to a file. */
class UrlLauncherTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        savedPath = juce::SystemStats::getEnvironmentVariable ("PATH", {});
        folder = qel::test::testHome().getNonexistentChildFile ("launcher", {}, false);
        stubFolder = folder.getChildFile ("bin");
        emptyFolder = folder.getChildFile ("empty");
        stub = stubFolder.getChildFile ("xdg-open");
        record = folder.getChildFile ("argv.txt");
        marker = folder.getChildFile ("marker");
        ASSERT_TRUE (stubFolder.createDirectory());
        ASSERT_TRUE (emptyFolder.createDirectory());

        const auto partial = folder.getChildFile ("argv.partial").getFullPathName();
        const auto script = juce::String ("#!/bin/sh\n")
                            + "{ echo \"$#\"; printf '%s\\n' \"$@\"; } > '" + partial + "'\n"
                            + "mv '" + partial + "' '" + record.getFullPathName() + "'\n";
        ASSERT_TRUE (stub.replaceWithText (script, false, false, "\n"));
        ASSERT_TRUE (stub.setExecutePermission (true));
        usePath (stubFolder.getFullPathName() + ":" + savedPath);
    }

    void TearDown() override
    {
        usePath (savedPath);
        folder.deleteRecursively();
    }

    static void usePath (const juce::String& path) { setenv ("PATH", path.toRawUTF8(), 1); }

    /** A stand-in program in the stub folder: the script given. */
    void installProgram (const juce::String& name, const juce::String& script) const
    {
        const auto program = stubFolder.getChildFile (name);
        ASSERT_TRUE (program.replaceWithText (script, false, false, "\n"));
        ASSERT_TRUE (program.setExecutePermission (true));
    }

    /** A stand-in program in the stub folder that runs the shell lines given. */
    void installStub (const juce::String& name, const juce::String& lines) const { installProgram (name, "#!/bin/sh\n" + lines + "\n"); }

    /** Shell lines that write text to the file at once, whole. */
    static juce::String writeWhole (const juce::File& file, const juce::String& text)
    {
        return "{ " + text + "; } > '" + file.getFullPathName() + ".partial'\n/bin/mv '" + file.getFullPathName() + ".partial' '"
               + file.getFullPathName() + "'";
    }

    /** Waits up to 30 s: a file manager is given 10 s to answer, and one that ignores SIGTERM a second more. */
    static bool waitForFile (const juce::File& file)
    {
        for (int i = 0; i < 3000 && ! file.existsAsFile(); ++i)
            std::this_thread::sleep_for (std::chrono::milliseconds (10));

        return file.existsAsFile();
    }

    bool waitForRecord() const { return waitForFile (record); }

    juce::String savedPath;
    juce::File folder, stubFolder, emptyFolder, stub, record, marker;
};

TEST_F (UrlLauncherTest, HandsACleanAddressToTheLauncherAsOneArgument)
{
    // Characters a shell would act on (& ; parentheses) arrive literally.
    const juce::String urls[] = {
        "https://qelaudio.com/guides/setup",
        "http://127.0.0.1:8080/a?b=c&d=(e);f#top",
    };

    for (const auto& url : urls)
    {
        record.deleteFile();
        EXPECT_TRUE (qel::platform::openUrl (url)) << url;
        ASSERT_TRUE (waitForRecord()) << url;
        EXPECT_EQ (record.loadFileAsString(), "1\n" + url + "\n");
    }
}

TEST_F (UrlLauncherTest, RefusesAddressesThatAreNotCleanWebAddresses)
{
    const auto touch = "touch " + marker.getFullPathName();
    const juce::String urls[] = {
        "https://x.example/$(" + touch + ")",
        "https://x.example/`" + touch + "`",
        "https://x.example/a\";" + touch + ";\"",
        "javascript:alert(1)",
        "file:///etc/passwd",
        "ftp://x.example/a",
        "https://",
        "",
    };

    for (const auto& url : urls)
        EXPECT_FALSE (qel::platform::openUrl (url)) << url;

    EXPECT_FALSE (record.exists());
    EXPECT_FALSE (marker.exists());
}

TEST_F (UrlLauncherTest, EveryProgramStartedIsWaitedFor)
{
    // Three setup guides opened, and three takes shown by their folder (no file manager on the bus).
    for (int i = 0; i < 3; ++i)
    {
        record.deleteFile();
        ASSERT_TRUE (qel::platform::openUrl ("https://qelaudio.com/guides/setup"));
        ASSERT_TRUE (waitForRecord());
    }
    const auto noFileManager = stubFolder.getChildFile ("dbus-send");
    ASSERT_TRUE (noFileManager.replaceWithText ("#!/bin/sh\nexit 1\n", false, false, "\n"));
    ASSERT_TRUE (noFileManager.setExecutePermission (true));
    for (int i = 0; i < 3; ++i)
    {
        record.deleteFile();
        ASSERT_TRUE (qel::platform::revealFile (folder.getChildFile ("Take.wav")));
        ASSERT_TRUE (waitForRecord());
        EXPECT_EQ (record.loadFileAsString(), "1\n" + folder.getFullPathName() + "\n");
    }

    // A stub has written its record just before it ends; give the ends a moment to be seen.
    for (int i = 0; i < 200 && ! zombieChildren().empty(); ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    EXPECT_TRUE (zombieChildren().empty()) << zombieChildren().size() << " children were never waited for";
}

/** Blocks a signal on the calling thread, ignores another and its children's end, and holds a file
    open that is not closed on exec, as a host may; everything is restored afterwards. */
class HostLikeProcess
{
public:
    HostLikeProcess()
    {
        sigset_t blocked;
        sigemptyset (&blocked);
        sigaddset (&blocked, SIGUSR1);
        pthread_sigmask (SIG_BLOCK, &blocked, &savedMask);
        savedUsr2 = std::signal (SIGUSR2, SIG_IGN);
        savedChild = std::signal (SIGCHLD, SIG_IGN);
        openFile = ::open ("/dev/null", O_RDONLY);
    }

    ~HostLikeProcess()
    {
        ::close (openFile);
        std::signal (SIGCHLD, savedChild);
        std::signal (SIGUSR2, savedUsr2);
        pthread_sigmask (SIG_SETMASK, &savedMask, nullptr);
    }

private:
    sigset_t savedMask;
    void (*savedUsr2) (int);
    void (*savedChild) (int);
    int openFile;
};

/** The signals a "SigIgn:" line of /proc/<pid>/status shows ignored, one bit each, leaving out
    SIGFPE, which perl ignores itself, and the C library's own two below SIGRTMIN: its posix_spawn
    leaves them ignored in every child, and every program built on it sets them up itself. */
unsigned long long ignoredSignals (const juce::String& line)
{
    auto ignored = std::stoull (line.fromFirstOccurrenceOf ("\t", false, false).toStdString(), nullptr, 16);
    ignored &= ~(1ull << (SIGFPE - 1));
    for (int signal = 32; signal < SIGRTMIN; ++signal)
        ignored &= ~(1ull << (signal - 1));
    return ignored;
}

TEST_F (UrlLauncherTest, ProgramsStartWithNoSignalBlockedOrIgnoredAndOnlyStandardFilesOpen)
{
    // The stand-in reports the signals it has blocked and ignored and the files it has open, one of
    // them (3) the folder it lists. It is a perl script: a shell would unblock every signal itself.
    const auto report = folder.getChildFile ("report.txt");
    const auto reporter = "#!/usr/bin/perl\nmy $report = '" + report.getFullPathName() + "';\n" + R"(
open my $status, '<', '/proc/self/status' or die;
my @signals = grep { /^Sig(Blk|Ign):/ } <$status>;
close $status;
opendir my $fds, '/proc/self/fd' or die;
my @open = sort { $a <=> $b } grep { /^\d+$/ } readdir $fds;
open my $out, '>', "$report.partial" or die;
print $out @signals, "@open\n";
close $out;
rename "$report.partial", $report;
)";
    const std::pair<const char*, std::function<bool()>> cases[] = {
        { "xdg-open", []
          { return qel::platform::openUrl ("https://qelaudio.com/"); } },
        { "dbus-send", [this]
          { return qel::platform::revealFile (folder.getChildFile ("Take.wav")); } },
    };

    for (const auto& [program, start] : cases)
    {
        SCOPED_TRACE (program);
        installProgram (program, reporter);
        report.deleteFile();
        {
            const HostLikeProcess host;
            ASSERT_TRUE (start());
        }
        ASSERT_TRUE (waitForFile (report));
        const auto lines = juce::StringArray::fromLines (report.loadFileAsString());
        EXPECT_EQ (lines[0], "SigBlk:\t0000000000000000");
        EXPECT_EQ (ignoredSignals (lines[1]), 0u) << lines[1];
        EXPECT_EQ (lines[2], "0 1 2 3");
    }
}

TEST_F (UrlLauncherTest, AProgramOutlivesTheProcessGroupThatStartedIt)
{
    // A terminal's hang-up, or a host ending its process group, must not take the browser with it.
    const auto pidFile = folder.getChildFile ("pid");
    installStub ("lingering", writeWhole (pidFile, "echo $$") + "\nexec sleep 60");
    const pid_t group = fork();
    if (group == 0)
    {
        if (setpgid (0, 0) != 0 || ! qel::platform::startProgram ({ stubFolder.getChildFile ("lingering").getFullPathName().toStdString() }))
            _exit (1);
        pause();
        _exit (0);
    }
    ASSERT_GT (group, 0);
    const bool started = waitForFile (pidFile);
    kill (-group, SIGHUP);
    waitpid (group, nullptr, 0);
    ASSERT_TRUE (started);

    const auto program = pidFile.loadFileAsString().getIntValue();
    ASSERT_GT (program, 1);
    std::this_thread::sleep_for (std::chrono::milliseconds (200));
    const auto status = juce::File ("/proc/" + juce::String (program) + "/status").loadFileAsString();
    EXPECT_TRUE (status.contains ("sleep") && ! status.contains ("zombie")) << status;
    kill (program, SIGKILL);
}

namespace
{
pid_t testProcess = 0;
volatile sig_atomic_t handlerRanIn = 0;

void noteWhereTheHandlerRuns (int)
{
    if (getpid() != testProcess)
        handlerRanIn = getpid();
}
} // namespace

TEST_F (UrlLauncherTest, NoHandlerOfTheHostRunsInTheProcessThatStartsAProgram)
{
    // The go-between shares this process's memory: a handler of the host's run in it would work
    // on the host's data from another process. A program whose exec fails ends at once, while the
    // go-between is still there to be told of it.
    installProgram ("no-interpreter", "#!/nonexistent/interpreter\n");
    testProcess = getpid();
    handlerRanIn = 0;
    struct sigaction action = {}, saved = {};
    action.sa_handler = noteWhereTheHandlerRuns;
    action.sa_flags = SA_RESTART;
    sigemptyset (&action.sa_mask);
    ASSERT_EQ (sigaction (SIGCHLD, &action, &saved), 0);
    for (int i = 0; i < 20; ++i)
        EXPECT_FALSE (qel::platform::startProgram ({ stubFolder.getChildFile ("no-interpreter").getFullPathName().toStdString() }));
    sigaction (SIGCHLD, &saved, nullptr);

    EXPECT_EQ (handlerRanIn, 0) << "a handler ran in process " << handlerRanIn;
}

TEST_F (UrlLauncherTest, AHostIgnoringItsChildrensEndGetsTheFileShownOrItsFolderOpenedNeverBoth)
{
    // The file manager's answer decides, though such a host can never read the status of a child.
    const auto shown = folder.getChildFile ("shown.txt");
    const std::pair<int, bool> cases[] = { { 0, true }, { 1, false } };

    for (const auto& [exitCode, selects] : cases)
    {
        SCOPED_TRACE (exitCode);
        installStub ("dbus-send", writeWhole (shown, "echo asked") + "\nexit " + juce::String (exitCode));
        shown.deleteFile();
        record.deleteFile();
        {
            const HostLikeProcess host;
            ASSERT_TRUE (qel::platform::revealFile (folder.getChildFile ("Take.wav")));
            ASSERT_TRUE (waitForFile (shown));
            if (! selects)
            {
                ASSERT_TRUE (waitForRecord());
            }
        }

        // A folder opened after a successful answer would follow within milliseconds.
        std::this_thread::sleep_for (std::chrono::milliseconds (selects ? 500 : 0));
        EXPECT_EQ (record.existsAsFile(), ! selects);
    }
}

/** A file manager that never answers: one that ends on SIGTERM, and one that ignores it. */
class HungFileManager : public UrlLauncherTest, public ::testing::WithParamInterface<const char*>
{
};

TEST_P (HungFileManager, IsStoppedAtItsLimitAndReapedBeforeTheFolderOpens)
{
    const auto hung = folder.getChildFile ("hung.txt");
    installStub ("dbus-send", GetParam() + juce::String ("\n") + writeWhole (hung, "echo $$") + "\nexec /bin/sleep 600");

    ASSERT_TRUE (qel::platform::revealFile (folder.getChildFile ("Take.wav")));
    ASSERT_TRUE (waitForFile (hung));
    const auto pid = hung.loadFileAsString().trim();
    ASSERT_TRUE (juce::File ("/proc/" + pid).isDirectory());

    // Given up at the limit: stopped (SIGKILL a second after a SIGTERM it ignores), reaped (not
    // even a zombie is left), then the folder opened.
    ASSERT_TRUE (waitForRecord());
    EXPECT_EQ (record.loadFileAsString(), "1\n" + folder.getFullPathName() + "\n");
    EXPECT_FALSE (juce::File ("/proc/" + pid).exists());
}

INSTANTIATE_TEST_SUITE_P (UrlLauncherTest, HungFileManager, ::testing::Values ("", "trap '' TERM"),
                          [] (const auto& row)
                          { return std::string (*row.param == 0 ? "EndsOnSigterm" : "IgnoresSigterm"); });

TEST_F (UrlLauncherTest, NoTimeForTheFirstProgramStartsTheFallbackAlone)
{
    // timeout(1) reads a limit of 0 as none: the first program would then hold the fallback back for good.
    const auto started = folder.getChildFile ("started.txt");
    installStub ("first", writeWhole (started, "echo $$") + "\nexec /bin/sleep 30");
    const qel::platform::Command first { stubFolder.getChildFile ("first").getFullPathName().toStdString() };
    const qel::platform::Command fallback { stub.getFullPathName().toStdString(), "fallback" };

    for (const int limitMs : { 0, -1 })
    {
        SCOPED_TRACE (limitMs);
        record.deleteFile();
        ASSERT_TRUE (qel::platform::startProgramWithFallback (first, limitMs, fallback));
        ASSERT_TRUE (waitForRecord());
        EXPECT_EQ (record.loadFileAsString(), "1\nfallback\n");
    }
    EXPECT_FALSE (started.exists()) << "the first program ran as well";
}

TEST_F (UrlLauncherTest, TakesTheFirstLauncherOnPathThatCanRun)
{
    const auto notRunnable = folder.getChildFile ("first");
    ASSERT_TRUE (notRunnable.createDirectory());
    ASSERT_TRUE (notRunnable.getChildFile ("xdg-open").replaceWithText ("#!/bin/sh\nexit 0\n"));
    ASSERT_TRUE (notRunnable.getChildFile ("xdg-open").setExecutePermission (false));
    usePath (notRunnable.getFullPathName() + ":" + stubFolder.getFullPathName() + ":" + savedPath);

    ASSERT_TRUE (qel::platform::openUrl ("https://qelaudio.com/"));
    ASSERT_TRUE (waitForRecord());
    EXPECT_EQ (record.loadFileAsString(), "1\nhttps://qelaudio.com/\n");
}

TEST_F (UrlLauncherTest, FailsWhenNoLauncherCanBeRun)
{
    usePath (emptyFolder.getFullPathName());
    EXPECT_FALSE (qel::platform::openUrl ("https://qelaudio.com/"));

    ASSERT_TRUE (stub.setExecutePermission (false));
    usePath (stubFolder.getFullPathName());
    EXPECT_FALSE (qel::platform::openUrl ("https://qelaudio.com/"));

    // Launchers that look runnable but whose start fails: the failure is known when the call returns.
    const auto notRunnable = folder.getChildFile ("not-runnable");
    ASSERT_TRUE (notRunnable.replaceWithText ("#!/bin/sh\n"));
    const std::pair<const char*, juce::String> launchers[] = {
        { "interpreter missing", "#!/nonexistent/sh\n" },
        { "interpreter not executable", "#!" + notRunnable.getFullPathName() + "\n" },
        { "neither a program nor a script", "exit 0\n" },
    };
    for (const auto& [name, text] : launchers)
    {
        SCOPED_TRACE (name);
        installProgram ("xdg-open", text);
        EXPECT_FALSE (qel::platform::openUrl ("https://qelaudio.com/"));
    }

    EXPECT_FALSE (record.exists());
}

/** Runs the test in another working folder and returns to the old one afterwards. */
class WorkingFolder
{
public:
    explicit WorkingFolder (const juce::File& folder)
        : saved (juce::File::getCurrentWorkingDirectory())
    {
        folder.setAsCurrentWorkingDirectory();
    }

    ~WorkingFolder() { saved.setAsCurrentWorkingDirectory(); }

private:
    const juce::File saved;
};

TEST_F (UrlLauncherTest, NeverRunsALauncherFoundThroughARelativePathEntry)
{
    // Each working folder holds a launcher that a relative entry would reach.
    const std::pair<juce::File, juce::String> cases[] = {
        { stubFolder, "." },
        { stubFolder, "" },
        { stubFolder, ":" + emptyFolder.getFullPathName() },
        { folder, "bin" },
        { folder, "./bin/" },
    };

    for (const auto& [workingFolder, path] : cases)
    {
        SCOPED_TRACE ("PATH=" + path);
        const WorkingFolder inside (workingFolder);
        usePath (path);
        EXPECT_FALSE (qel::platform::openUrl ("https://qelaudio.com/"));
    }

    std::this_thread::sleep_for (std::chrono::milliseconds (100));
    EXPECT_FALSE (record.exists());
}

} // namespace
