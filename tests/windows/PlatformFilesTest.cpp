/*
 * Tests the Windows platform layer: where the user folders lie, making folders and files with
 * names beyond ASCII, replacing file contents, reading a file under a size limit, opening links
 * and fetching over HTTP. Each file test works inside a ScratchFolder and writes through
 * replaceFileContents by way of write. It reads results back with textOf, which goes through the
 * framework rather than the code under test. OpenWithoutSharing plays another program holding a
 * file open. LocalServer answers on a loopback port from its own thread, so WebRequest is tested
 * without the network.
 */
#include "editor/UiSettings.h"
#include "platform/CreateFolder.h"
#include "platform/NewFile.h"
#include "platform/RegularFileReader.h"
#include "platform/ReplaceFileContents.h"
#include "platform/UrlLauncher.h"
#include "platform/UserFolders.h"
#include "platform/WebRequest.h"
#include "processor/QelHarmonizerPluginAudioProcessor.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <thread>

namespace
{
/** A folder of the test's own under the system's temporary folder, its name beyond ASCII. */
class ScratchFolder
{
public:
    // getNonexistentChildFile only chooses a name that is free now and does not create the folder,
    // so each test calls createFolder before using it; false appends any number without brackets.
    ScratchFolder()
        : folder (juce::File::getSpecialLocation (juce::File::tempDirectory)
                      .getNonexistentChildFile (juce::String::fromUTF8 ("qel-ë-ł-"), {}, false))
    {
    }

    // Runs after any handle a test opened has closed, since those live in narrower scopes.
    ~ScratchFolder() { folder.deleteRecursively(); }

    const juce::File folder;
};

// Reads with the framework, not readRegularFile, so a check does not rest on the code being
// tested; a missing file yields an empty string.
juce::String textOf (const juce::File& file)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    return bytes.toString();
}

// Passes the string's bytes and length, without a terminating zero.
bool write (const juce::File& file, const std::string& text)
{
    return qel::platform::replaceFileContents (file, text.data(), text.size());
}

/** Holds a file open as another program would that shares neither writing nor deleting it. */
struct OpenWithoutSharing
{
    // Sharing only reading makes any other open for writing or deleting fail while this handle
    // lives; a failed open leaves INVALID_HANDLE_VALUE, which the test checks.
    explicit OpenWithoutSharing (const juce::File& file)
        : handle (CreateFileW (file.getFullPathName().toWideCharPointer(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr))
    {
    }

    ~OpenWithoutSharing() { CloseHandle (handle); }

    const HANDLE handle;
};
} // namespace

TEST (WindowsUserFolders, MappingsAndSettingsLieInTheRoamingApplicationDataFolder)
{
    // The expected paths are built from APPDATA itself, so the test holds in whatever prefix or
    // profile it runs.
    const auto appData = juce::File (juce::SystemStats::getEnvironmentVariable ("APPDATA", {}));
    ASSERT_TRUE (appData.isDirectory());

    EXPECT_EQ (qel::platform::configFolder(), appData.getChildFile ("Qel"));
    EXPECT_EQ (getMappingsFile(), appData.getChildFile ("Qel").getChildFile ("midi_mappings.qelmap"));
    EXPECT_EQ (qel::ui::getUiSettingsOptions().getDefaultFile(), appData.getChildFile ("Qel").getChildFile ("plugin_ui.settings"));
}

TEST (WindowsUserFolders, TakesGoToTheMusicFolder)
{
    const auto music = qel::platform::musicFolder();
    // An empty File would mean the folder was not found.
    ASSERT_NE (music, juce::File());
    EXPECT_EQ (music, juce::File::getSpecialLocation (juce::File::userMusicDirectory));
}

TEST (WindowsFiles, FoldersAndFilesNamedBeyondAsciiKeepTheirNames)
{
    const ScratchFolder scratch;
    // Two levels deep, so createFolder must also make the missing parent.
    const auto folder = scratch.folder.getChildFile (juce::String::fromUTF8 ("Zoë")).getChildFile (juce::String::fromUTF8 ("Łódź"));
    ASSERT_TRUE (qel::platform::createFolder (folder));
    EXPECT_TRUE (folder.isDirectory());

    const auto file = folder.getChildFile (juce::String::fromUTF8 ("Take ë ł.qelmap"));
    // The \r\n checks that no line endings are translated on writing or reading.
    ASSERT_TRUE (write (file, "first\r\n"));
    EXPECT_EQ (textOf (file), "first\r\n");

    const auto bytes = qel::platform::readRegularFile (file, 1024);
    ASSERT_TRUE (bytes.has_value());
    EXPECT_EQ (bytes->toString(), "first\r\n");
}

TEST (WindowsFiles, ANewFileTakesTheFirstFreeNameAndWritesThroughItsStream)
{
    const ScratchFolder scratch;
    const auto folder = scratch.folder.getChildFile (juce::String::fromUTF8 ("Qel Tessivox ë"));
    ASSERT_TRUE (qel::platform::createFolder (folder));
    const auto name = juce::String::fromUTF8 ("Take ł");

    // The second call finds the first name taken while its stream is still open and gets "Take
    // ł(2).wav".
    auto first = qel::platform::createNewFile (folder, name, ".wav");
    auto second = qel::platform::createNewFile (folder, name, ".wav");
    ASSERT_NE (first.stream, nullptr);
    ASSERT_NE (second.stream, nullptr);
    EXPECT_EQ (first.file, folder.getChildFile (name + ".wav"));
    EXPECT_EQ (second.file, folder.getChildFile (name + "(2).wav"));

    ASSERT_TRUE (first.stream->write ("RIFF", 4));
    // The stream may hold bytes back until flushed, and textOf reads what is on disk.
    first.stream->flush();
    EXPECT_EQ (textOf (first.file), "RIFF");

    // Both streams are closed first, because Windows will not delete a file that is still open.
    first.stream.reset();
    second.stream.reset();
    EXPECT_TRUE (qel::platform::removeNewFile (second.file));
    EXPECT_FALSE (second.file.exists());
    EXPECT_TRUE (first.file.existsAsFile());
}

TEST (WindowsFiles, ReplacingLeavesTheNewContentAndNoTemporaryFile)
{
    const ScratchFolder scratch;
    ASSERT_TRUE (qel::platform::createFolder (scratch.folder));
    const auto file = scratch.folder.getChildFile ("settings.xml");

    // 100000 bytes followed by five checks that the old content is truncated, not overwritten only
    // at its start.
    ASSERT_TRUE (write (file, std::string (100000, 'a')));
    ASSERT_TRUE (write (file, "short"));

    EXPECT_EQ (textOf (file), "short");
    // Counted with and without hidden files: a hidden temporary file left behind would show only
    // in the second count.
    EXPECT_EQ (scratch.folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles), 1);
    EXPECT_EQ (scratch.folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);
}

TEST (WindowsFiles, AReadOnlyOrLockedFileIsReportedAndLeftAsItWas)
{
    const ScratchFolder scratch;
    ASSERT_TRUE (qel::platform::createFolder (scratch.folder));
    const auto file = scratch.folder.getChildFile ("midi_mappings.qelmap");
    ASSERT_TRUE (write (file, "kept"));

    {
        ASSERT_TRUE (file.setReadOnly (true));
        EXPECT_FALSE (write (file, "new"));
        EXPECT_EQ (textOf (file), "kept");
        // Cleared so the next block tests the lock alone and the scratch folder can be deleted.
        ASSERT_TRUE (file.setReadOnly (false));
    }
    {
        const OpenWithoutSharing other (file);
        ASSERT_NE (other.handle, INVALID_HANDLE_VALUE);
        EXPECT_FALSE (write (file, "new"));
    }

    EXPECT_EQ (textOf (file), "kept");
    // One child means no temporary file is left beside the original after either failed write.
    EXPECT_EQ (scratch.folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);
}

TEST (WindowsFiles, OnlyRegularFilesWithinTheLimitAreRead)
{
    const ScratchFolder scratch;
    ASSERT_TRUE (qel::platform::createFolder (scratch.folder));
    const auto file = scratch.folder.getChildFile ("big");
    ASSERT_TRUE (write (file, std::string (2000, 'x')));

    struct Case
    {
        const char* name;
        juce::File file;
        size_t maxBytes;
        qel::platform::FileReadOutcome outcome;
    };
    // With the file at 2000 bytes, a limit of 2000 reads and 1999 refuses, so the limit is
    // inclusive; NUL names a device in any folder.
    const Case cases[] = {
        { "within the limit", file, 2000, qel::platform::FileReadOutcome::read },
        { "beyond the limit", file, 1999, qel::platform::FileReadOutcome::refused },
        { "a folder", scratch.folder, 1000, qel::platform::FileReadOutcome::refused },
        { "missing", scratch.folder.getChildFile ("none"), 1000, qel::platform::FileReadOutcome::absent },
        { "a device by its reserved name", scratch.folder.getChildFile ("NUL"), 1000, qel::platform::FileReadOutcome::refused },
    };

    for (const auto& c : cases)
    {
        // Preset to read so a refused or absent outcome must come from the call itself.
        auto outcome = qel::platform::FileReadOutcome::read;
        const auto bytes = qel::platform::readRegularFile (c.file, c.maxBytes, outcome);
        EXPECT_EQ (outcome, c.outcome) << c.name;
        EXPECT_EQ (bytes.has_value(), c.outcome == qel::platform::FileReadOutcome::read) << c.name;
    }
}

TEST (WindowsLinks, AnUnsafeAddressIsNeverHandedToTheShell)
{
    // Both a file: URL and an address carrying a quote and an ampersand must be refused.
    EXPECT_FALSE (qel::platform::openUrl ("file:///C:/windows/system32/calc.exe"));
    EXPECT_FALSE (qel::platform::openUrl ("https://qelaudio.com/\"&calc"));
}

namespace
{
/** An HTTP server on 127.0.0.1 that gives every request the same answer. */
class LocalServer
{
public:
    explicit LocalServer (std::string answerToGive)
        : answer (std::move (answerToGive))
    {
        // Port 0 lets the system choose a free port, which url() reads back.
        listener.createListener (0, "127.0.0.1");
        // Started after the listener is bound, so serve waits on a working socket.
        thread = std::thread ([this] { serve(); });
    }

    ~LocalServer()
    {
        // Closing the listener makes waitForNextConnection return null, which ends serve so that
        // join returns.
        listener.close();
        thread.join();
    }

    std::string url() const { return "http://127.0.0.1:" + std::to_string (listener.getBoundPort()) + "/version"; }

private:
    void serve()
    {
        // Reads until the blank line ending the headers, or until the client closes or fails; the
        // request is otherwise ignored.
        while (auto* accepted = listener.waitForNextConnection())
        {
            const std::unique_ptr<juce::StreamingSocket> client (accepted);
            std::string request;
            char buffer[1024];
            while (request.find ("\r\n\r\n") == std::string::npos)
            {
                const int n = client->read (buffer, sizeof (buffer), false);
                if (n <= 0)
                    break;
                request.append (buffer, (size_t) n);
            }

            // The client socket closes at the end of the iteration; Content-Length and Connection:
            // close tell the client where the body ends.
            client->write (answer.data(), (int) answer.size());
        }
    }

    const std::string answer;
    juce::StreamingSocket listener;
    std::thread thread;
};

std::string httpAnswer (int status, const std::string& body)
{
    // The reason phrase is arbitrary; only the status number is checked.
    return "HTTP/1.1 " + std::to_string (status) + " X\r\nContent-Length: " + std::to_string (body.size())
           + "\r\nConnection: close\r\n\r\n" + body;
}
} // namespace

TEST (WindowsWebRequest, TheAnswerOfALocalServerIsRead)
{
    const std::string body = R"({"version":"9.9.9","url":"https://qelaudio.com/download"})";
    struct Case
    {
        const char* name;
        int status;
        size_t maxBytes;
        bool answered;
    };
    const Case cases[] = {
        { "an answer", 200, 4096, true },
        { "an error page", 404, 4096, true },
        { "a body beyond the limit", 200, 10, false },
    };

    for (const auto& c : cases)
    {
        // A fresh server for each case, on a new port.
        const LocalServer server (httpAnswer (c.status, body));
        qel::platform::WebRequest request;
        const auto answer = request.get (server.url(), c.maxBytes, 10000, 0);

        ASSERT_EQ (answer.has_value(), c.answered) << c.name;
        if (answer.has_value())
        {
            // A 404 comes back as an answer carrying its status, not as a failure; only the
            // 10-byte limit, smaller than the body, yields none.
            EXPECT_EQ (answer->status, c.status) << c.name;
            EXPECT_EQ (answer->body, body) << c.name;
        }
    }
}
