#include "platform/UrlLauncher.h"
#include "platform/RevealFile.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
/** The process ids of this process's children that have ended but were never waited for. */
std::vector<int> zombieChildren()
{
    std::vector<int> zombies;
    for (const auto& entry : juce::File ("/proc").findChildFiles (juce::File::findDirectories, false))
    {
        if (! entry.getFileName().containsOnly ("0123456789"))
            continue;

        // "pid (name) state ppid ...": the name may hold spaces and parentheses, the rest cannot.
        std::ifstream in (entry.getChildFile ("stat").getFullPathName().toStdString());
        const std::string stat ((std::istreambuf_iterator<char> (in)), std::istreambuf_iterator<char>());
        std::istringstream fields (stat.substr (stat.rfind (')') + 1));
        std::string state;
        int parent = 0;
        if (fields >> state >> parent && parent == (int) getpid() && state == "Z")
            zombies.push_back (entry.getFileName().getIntValue());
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

    bool waitForRecord() const
    {
        for (int i = 0; i < 1000 && ! record.existsAsFile(); ++i)
            std::this_thread::sleep_for (std::chrono::milliseconds (10));

        return record.existsAsFile();
    }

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

TEST_F (UrlLauncherTest, FailsWhenNoLauncherCanBeRun)
{
    usePath (emptyFolder.getFullPathName());
    EXPECT_FALSE (qel::platform::openUrl ("https://qelaudio.com/"));

    ASSERT_TRUE (stub.setExecutePermission (false));
    usePath (stubFolder.getFullPathName());
    EXPECT_FALSE (qel::platform::openUrl ("https://qelaudio.com/"));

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
