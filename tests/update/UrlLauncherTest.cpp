#include "platform/UrlLauncher.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

namespace
{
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
