/*
 * Drives the editor's record button, the reveal of a finished take in the file manager, and the
 * update button, with external programs replaced. StubPrograms points PATH at a folder of shell
 * scripts that log their arguments, so each check reads back exactly what the editor started.
 * LocalServer answers the update check on a local port. Each check builds an EditorFixture, starts
 * audio through startAudio the way the standalone holder does, feeds noise with runBlocks and
 * toggles recording. The fixture clears the user folders before and after each check.
 */
#include "editor/EditorFixture.h"
#include "platform/RevealFile.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <sys/socket.h>
#include <thread>

namespace qel::test
{
namespace
{
// Button texts are compared exactly and built from UTF-8 bytes; stopText ends in a space because
// the running time is appended to it.
const juce::String recText = juce::String::fromUTF8 ("\xe2\x97\x8f Rec");
const juce::String stopText = juce::String::fromUTF8 ("\xe2\x96\xa0 Stop ");
const juce::String startFailure = "Couldn't start recording. Check the audio device is running.";

/** Waits up to 30 s: a file manager is given 10 s to answer before its folder is opened instead. */
bool waitUntil (const std::function<bool()>& condition)
{
    // Up to 3000 polls 10 ms apart, about 30 s; the condition is evaluated once more so the result
    // reflects the final state.
    for (int i = 0; i < 3000 && ! condition(); ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    return condition();
}

/** Programs the editor starts, replaced by scripts that record their arguments and exit with a given code. */
class StubPrograms
{
public:
    // PATH is saved before it is replaced so the destructor can restore it.
    StubPrograms()
        : savedPath (juce::SystemStats::getEnvironmentVariable ("PATH", {}))
    {
        folder.createDirectory();
        // Only the stubs are on PATH, so the machine's own programs are never started.
        setenv ("PATH", folder.getFullPathName().toRawUTF8(), 1);
    }

    ~StubPrograms()
    {
        // PATH is restored before the folder is deleted; a StubPrograms nested inside the
        // fixture's own restores the fixture's folder on the way out.
        setenv ("PATH", savedPath.toRawUTF8(), 1);
        folder.deleteRecursively();
    }

    /** The stub records its arguments, then runs the shell line "then" (if any) before it exits. */
    void install (const juce::String& name, int exitCode, const juce::String& then = {})
    {
        // The stub writes its argument count and then each argument on its own line to a .partial
        // file and renames it, so the record appears complete or not at all and a waiting reader
        // never sees half of it.
        const auto partial = record (name).getFullPathName() + ".partial";
        // The then line runs only after the record is in place, so a slow or hanging tail never
        // delays the record.
        const auto script = "#!/bin/sh\n{ echo \"$#\"; printf '%s\\n' \"$@\"; } > '" + partial + "'\n"
                            + "/bin/mv '" + partial + "' '" + record (name).getFullPathName() + "'\n"
                            + then + "\nexit " + juce::String (exitCode) + "\n";
        const auto stub = folder.getChildFile (name);
        // A fatal assertion here returns from install only; the calling check carries on with the
        // failure recorded.
        ASSERT_TRUE (stub.replaceWithText (script, false, false, "\n"));
        ASSERT_TRUE (stub.setExecutePermission (true));
    }

    /** The arguments the program was started with, one a line after their count; empty when it never ran. */
    juce::String arguments (const juce::String& name, bool waitForIt) const
    {
        // Without waiting, the record is read at once; loadFileAsString gives an empty string for
        // a missing file, which is how a program that never ran shows up.
        if (waitForIt)
            waitUntil ([&]
                       { return record (name).existsAsFile(); });
        return record (name).loadFileAsString();
    }

    /** The folder the stubs are in, which every command line that starts one of them names. */
    const juce::File& location() const { return folder; }

private:
    juce::File record (const juce::String& name) const { return folder.getChildFile (name + ".txt"); }

    const juce::String savedPath;
    // getNonexistentChildFile gives each instance its own folder, so a check's StubPrograms and
    // the fixture's never share one.
    const juce::File folder = testHome().getNonexistentChildFile ("stubs", {}, false);
};

/** Answers one kind of request on 127.0.0.1: every connection gets the same HTTP response. */
class LocalServer
{
public:
    // Content-Length comes from the body's size and the connection closes after the reply, so the
    // client reads the whole body and stops.
    explicit LocalServer (const std::string& body)
        : response ("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string (body.size())
                    + "\r\nConnection: close\r\n\r\n" + body)
    {
        // Port 0 lets the system choose a free port, which baseUrl reads back; if listening fails
        // no thread starts.
        if (listener.createListener (0, "127.0.0.1"))
            thread = std::thread ([this]
                                  { serve(); });
    }

    ~LocalServer()
    {
        // serve rechecks stopping at least every 20 ms, so the join returns promptly.
        stopping = true;
        if (thread.joinable())
            thread.join();
    }

    juce::String baseUrl() const { return "http://127.0.0.1:" + juce::String (listener.getBoundPort()); }

private:
    void serve()
    {
        while (! stopping)
        {
            // A 20 ms wait keeps the loop returning to check stopping.
            if (listener.waitUntilReady (true, 20) != 1)
                continue;

            std::unique_ptr<juce::StreamingSocket> client (listener.waitForNextConnection());
            if (client == nullptr)
                continue;

            // Reads until the blank line that ends the request headers, ignoring what was asked,
            // then sends the same fixed response.
            std::string head;
            char buffer[1024];
            while (! stopping && head.find ("\r\n\r\n") == std::string::npos)
            {
                if (client->waitUntilReady (true, 20) != 1)
                    continue;
                // A read of zero or less means the peer closed or failed; reading stops and the
                // response is still sent.
                const auto n = ::recv (client->getRawSocketHandle(), buffer, sizeof (buffer), 0);
                if (n <= 0)
                    break;
                head.append (buffer, (size_t) n);
            }

            ::send (client->getRawSocketHandle(), response.data(), response.size(), MSG_NOSIGNAL);
        }
    }

    const std::string response;
    juce::StreamingSocket listener;
    std::atomic<bool> stopping { false };
    std::thread thread;
};

/** What the standalone holder does when a device starts: tell the processor its rate, then prepare it. */
void startAudio (QelHarmonizerPluginAudioProcessor& p, double rate, int blockSize)
{
    // The rate is reported first and the processor is then prepared, in that order.
    p.setRateAndBufferSizeDetails (rate, blockSize);
    p.prepareToPlay (rate, blockSize);
}

// Feeds count blocks of noise from a fixed seed (7) in the range -0.5 to 0.5 on the left channel,
// with the right cleared and an empty MIDI buffer.
void runBlocks (QelHarmonizerPluginAudioProcessor& p, int count, int blockSize)
{
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    juce::Random random (7);
    for (int b = 0; b < count; ++b)
    {
        for (int i = 0; i < blockSize; ++i)
            buffer.setSample (0, i, random.nextFloat() - 0.5f);
        buffer.clear (1, 0, blockSize);
        p.processBlock (buffer, midi);
    }
}

juce::File takeFolder()
{
    return testHome().getChildFile ("Music").getChildFile ("Qel Tessivox");
}

class RecordAndUpdateTest : public ::testing::Test
{
protected:
    void SetUp() override { clearUserFolders(); }
    void TearDown() override { clearUserFolders(); }

    // Idle means the Rec text and no colour overrides at all, so stopping must remove the
    // recording colours, not just replace them.
    void expectIdleButton (QelHarmonizerPluginAudioProcessorEditor& editor)
    {
        EXPECT_EQ (editor.recordButton.getButtonText(), recText);
        EXPECT_FALSE (editor.recordButton.isColourSpecified (juce::TextButton::buttonColourId));
        EXPECT_FALSE (editor.recordButton.isColourSpecified (juce::TextButton::textColourOffId));
    }

    StubPrograms stubs;
};

TEST_F (RecordAndUpdateTest, ATakeShowsItsRunningTimeAndEndsAsAWavFileNamedInTheStatusLine)
{
    // Each 500-sample block at 1000 Hz is half a second, so 118 blocks are 59 s, 120 are 60 s and
    // 150 are 75 s.
    constexpr double rate = 1000.0; // 75 seconds fit the take's buffer, so no block is ever dropped
    constexpr int blockSize = 500;
    EditorFixture f;
    auto& editor = *f.editor;
    startAudio (*f.processor, rate, blockSize);
    // A dbus-send that exits 0 counts as the file manager having shown the take.
    stubs.install ("dbus-send", 0);
    editor.updateRecordButton();
    expectIdleButton (editor);

    editor.toggleRecording();
    // The take path is read while recording; stopping clears it.
    const juce::File take (f.processor->takeWriter.currentTakePath);
    EXPECT_EQ (take.getParentDirectory(), takeFolder());
    EXPECT_TRUE (take.existsAsFile());
    EXPECT_EQ (editor.recordButton.findColour (juce::TextButton::buttonColourId), ui::recordRed);
    EXPECT_EQ (editor.recordButton.findColour (juce::TextButton::textColourOffId), ui::textWhite);

    struct Step
    {
        int blocks;
        const char* time;
    };
    int blocksRun = 0;
    // The step counts are cumulative: only the blocks beyond those already run are fed, and
    // timerCallback refreshes the text.
    for (const auto& step : { Step { 0, "0:00" }, Step { 118, "0:59" }, Step { 120, "1:00" }, Step { 150, "1:15" } })
    {
        runBlocks (*f.processor, step.blocks - blocksRun, blockSize);
        blocksRun = step.blocks;
        editor.timerCallback();
        EXPECT_EQ (editor.recordButton.getButtonText(), stopText + step.time);
    }
    EXPECT_EQ (f.processor->takeWriter.samplesRecorded.load(), 150 * blockSize);

    // Minutes are not split into hours: a take of an hour and 125 seconds.
    f.processor->takeWriter.samplesRecorded = (juce::int64) (3725 * rate);
    editor.timerCallback();
    EXPECT_EQ (editor.recordButton.getButtonText(), stopText + "62:05");

    editor.toggleRecording();
    expectIdleButton (editor);
    EXPECT_TRUE (f.processor->takeWriter.currentTakePath.isEmpty());
    // The status line names the take's folder path and its file name, with its tick count set to
    // 150.
    EXPECT_EQ (editor.statusMessage, "Saved: Music > Qel Tessivox > " + take.getFileName());
    EXPECT_EQ (editor.statusMessageTicks, 150);

    // The reader owns the stream; the file must be 24-bit stereo at the recording rate and hold
    // exactly the 150 blocks fed, since overriding samplesRecorded above does not lengthen it.
    std::unique_ptr<juce::AudioFormatReader> reader (juce::WavAudioFormat().createReaderFor (new juce::FileInputStream (take), true));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->numChannels, 2u);
    EXPECT_EQ (reader->bitsPerSample, 24u);
    EXPECT_EQ (reader->sampleRate, rate);
    EXPECT_EQ (reader->lengthInSamples, 150 * blockSize);
}

TEST_F (RecordAndUpdateTest, TheFinishedTakeIsShownInTheFileManagerWithoutAShell)
{
    struct Case
    {
        // dbusExitCode -1 installs no dbus-send; xdgOpen says whether xdg-open is installed; the
        // two flags say which of them should have been started.
        const char* name;
        int dbusExitCode; // -1: no dbus-send at all
        bool xdgOpen;
        bool selectedOverDBus, folderOpened;
    };

    // dbus-send exiting 0 means the file manager selected the take; an exit of 1 or no dbus-send
    // at all falls back to opening the folder; with neither program, nothing runs and the status
    // still reports the save.
    const Case cases[] = {
        { "file manager selects it", 0, true, true, false },
        { "no file manager on the bus", 1, true, false, true },
        { "no dbus-send", -1, true, false, true },
        { "nothing to start", -1, false, false, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        StubPrograms programs;
        if (c.dbusExitCode >= 0)
            programs.install ("dbus-send", c.dbusExitCode);
        if (c.xdgOpen)
            programs.install ("xdg-open", 0);

        EditorFixture f;
        startAudio (*f.processor, 48000.0, 256);
        f.editor->toggleRecording();
        runBlocks (*f.processor, 4, 256);
        const juce::File take (f.processor->takeWriter.currentTakePath);
        f.editor->toggleRecording();

        EXPECT_EQ (f.editor->statusMessage, "Saved: Music > Qel Tessivox > " + take.getFileName());

        // Waits only when the folder is expected to open; otherwise the record is read at once and
        // must be empty.
        const auto folderOpened = programs.arguments ("xdg-open", c.folderOpened);
        EXPECT_EQ (folderOpened, c.folderOpened ? "1\n" + takeFolder().getFullPathName() + "\n" : "");

        // Only spaces and parentheses are escaped here, so the take's path must hold no other
        // character that fileUri escapes.
        const auto uri = "file://" + take.getFullPathName().replace (" ", "%20").replace ("(", "%28").replace (")", "%29");
        // The count 9 followed by each argument: the session bus, a reply awaited for up to 10000
        // ms, the ShowItems call, the URI as a one-element string array, and an empty string
        // argument.
        const auto selected = "9\n--session\n--print-reply\n--reply-timeout=10000\n--dest=org.freedesktop.FileManager1\n"
                              "--type=method_call\n/org/freedesktop/FileManager1\norg.freedesktop.FileManager1.ShowItems\n"
                              "array:string:"
                              + uri + "\nstring:\n";
        EXPECT_EQ (programs.arguments ("dbus-send", c.dbusExitCode >= 0), c.dbusExitCode >= 0 ? selected : "");
    }
}

TEST_F (RecordAndUpdateTest, ASlowOrHungFileManagerNeverHoldsUpTheEditor)
{
    struct Case
    {
        const char* name;
        int dbusExitCode;
        const char* then;
    };
    // The first stub refuses after a second and the second hangs for 30 s.
    const Case cases[] = {
        { "refuses after a second", 1, "/bin/sleep 1" },
        { "never answers", 0, "exec /bin/sleep 30" }, // given up after 10 s and stopped
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        StubPrograms programs;
        programs.install ("dbus-send", c.dbusExitCode, c.then);
        programs.install ("xdg-open", 0);

        EditorFixture f;
        startAudio (*f.processor, 48000.0, 256);
        f.editor->toggleRecording();
        runBlocks (*f.processor, 4, 256);

        // Stopping must return within 500 ms even though dbus-send takes a second or more, so the
        // reveal cannot run on the caller's thread.
        const auto start = std::chrono::steady_clock::now();
        f.editor->toggleRecording();
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds> (std::chrono::steady_clock::now() - start).count();
        EXPECT_LT (ms, 500) << "stopping the take waited for the file manager";

        // The folder is opened instead, once the file manager has refused or been given up.
        EXPECT_NE (programs.arguments ("dbus-send", true), "");
        // waitUntil's 30 s covers the 10 s given to an unanswering file manager before the folder
        // is opened.
        EXPECT_EQ (programs.arguments ("xdg-open", true), "1\n" + takeFolder().getFullPathName() + "\n");
    }
}

/** Whether a running process has text in its command line (one that has ended has none). */
bool aProcessNames (const std::string& text)
{
    // Entries in /proc that are not processes have no cmdline, so they read as empty and never
    // match; cmdline separates arguments with NUL bytes, and a substring search spans them.
    for (const auto& process : juce::File ("/proc").findChildFiles (juce::File::findDirectories, false))
    {
        std::ifstream in (process.getChildFile ("cmdline").getFullPathName().toStdString());
        const std::string commandLine ((std::istreambuf_iterator<char> (in)), std::istreambuf_iterator<char>());
        if (commandLine.find (text) != std::string::npos)
            return true;
    }
    return false;
}

TEST_F (RecordAndUpdateTest, AFileManagerTheBusStartsOnDemandGetsTheTimeItsStartTakesAndIsTheOnlyWindow)
{
    // The stand-in dbus-send asks a file manager that is not running yet: the bus starts it apart
    // from this process, and it shows the file 3 s later. Like the real dbus-send, the stand-in
    // gives up when its reply timeout is over, though the file manager still shows the file then.
    const auto shown = stubs.location().getChildFile ("shown.txt");
    // The script sets limit to 25000 ms unless --reply-timeout overrides it, detaches a shell that
    // appends shown to the file after 3 s, then polls every 50 ms until the file exists or the
    // limit has passed, exiting 1 only in the second case.
    const auto answer = R"(limit=25000
for a do case $a in --reply-timeout=*) limit=${a#*=} ;; esac; done
/usr/bin/setsid -f /bin/sh -c '/bin/sleep 3; echo shown >> "$0"' "$shown"
start=$(/usr/bin/date +%s%3N)
until [ -e "$shown" ]; do
    [ $(($(/usr/bin/date +%s%3N) - start)) -ge "$limit" ] && exit 1
    /bin/sleep 0.05
done)";
    // shown is assigned ahead of the script text because the script refers to $shown.
    stubs.install ("dbus-send", 0, "shown='" + shown.getFullPathName() + "'\n" + answer);
    stubs.install ("xdg-open", 0);

    EditorFixture f;
    startAudio (*f.processor, 48000.0, 256);
    f.editor->toggleRecording();
    runBlocks (*f.processor, 4, 256);
    f.editor->toggleRecording();

    // Once every program started for the take has ended, what is shown is all there will be.
    ASSERT_TRUE (waitUntil ([&]
                            { return shown.existsAsFile(); }));
    // Waiting until no process names the stub folder, the detached shell included, means any late
    // xdg-open would already have been recorded.
    ASSERT_TRUE (waitUntil ([&]
                            { return ! aProcessNames (stubs.location().getFullPathName().toStdString()); }));
    EXPECT_EQ (shown.loadFileAsString(), "shown\n");
    // One shown line means the file was shown once, and an empty record means the folder was not
    // opened as a fallback.
    EXPECT_EQ (stubs.arguments ("xdg-open", false), "") << "the folder was opened as well";
}

TEST (RevealFile, FileAddressesEscapeEverythingButPlainPathCharacters)
{
    // Slash and ~ _ - . stay as they are; every other byte, UTF-8 bytes included, becomes % and
    // two uppercase hex digits.
    const std::pair<const char*, const char*> cases[] = {
        { "/music/Take 1.wav", "file:///music/Take%201.wav" },
        { "/a,b/c%d.wav", "file:///a%2Cb/c%25d.wav" }, // a comma would split the file manager's list
        { "/q/'\"$(x)`;&", "file:///q/%27%22%24%28x%29%60%3B%26" },
        { "/\xc3\xa9t\xc3\xa9/~_-.wav", "file:///%C3%A9t%C3%A9/~_-.wav" },
    };

    for (const auto& [path, uri] : cases)
        EXPECT_EQ (platform::fileUri (juce::File (juce::String::fromUTF8 (path))), uri) << path;
}

TEST_F (RecordAndUpdateTest, RecNeverStartsATakeWhileNoAudioRuns)
{
    // Two ways the processor can have a rate while no audio is running.
    const std::pair<const char*, std::function<void (QelHarmonizerPluginAudioProcessor&)>> cases[] = {
        // The holder reports a sample rate as soon as it builds the processor, before any device runs.
        { "device never started", [] (QelHarmonizerPluginAudioProcessor& p)
          { p.setRateAndBufferSizeDetails (44100.0, 512); } },
        { "device stopped", [] (QelHarmonizerPluginAudioProcessor& p)
          {
              startAudio (p, 48000.0, 512);
              p.releaseResources();
          } },
    };

    for (const auto& [name, audio] : cases)
    {
        SCOPED_TRACE (name);
        EditorFixture f;
        audio (*f.processor);

        f.editor->toggleRecording();

        // Rec fails before any file is made: the failure message, an idle button, no take path and
        // no take folder.
        EXPECT_EQ (f.editor->statusMessage, startFailure);
        EXPECT_EQ (f.editor->statusMessageTicks, 150);
        expectIdleButton (*f.editor);
        EXPECT_TRUE (f.processor->takeWriter.currentTakePath.isEmpty());
        EXPECT_FALSE (takeFolder().exists());
    }
}

TEST_F (RecordAndUpdateTest, ATakeWhoseFileVanishedEndsQuietly)
{
    stubs.install ("dbus-send", 0);
    stubs.install ("xdg-open", 0);
    EditorFixture f;
    startAudio (*f.processor, 48000.0, 256);
    f.editor->toggleRecording();
    runBlocks (*f.processor, 2, 256);
    // The take's file is removed while it is still recording.
    ASSERT_TRUE (juce::File (f.processor->takeWriter.currentTakePath).deleteFile());

    f.editor->toggleRecording();

    // Stopping a take whose file is gone sets no status message and starts neither program.
    EXPECT_TRUE (f.editor->statusMessage.isEmpty());
    expectIdleButton (*f.editor);
    EXPECT_TRUE (stubs.arguments ("dbus-send", false).isEmpty());
    EXPECT_TRUE (stubs.arguments ("xdg-open", false).isEmpty());
}

TEST_F (RecordAndUpdateTest, TheUpdateButtonAppearsForANewerVersionAndOpensTheCheckedAddress)
{
    struct Case
    {
        const char* name;
        // downloadUrl is raw JSON, either a quoted string or null; expectedPart is the ending the
        // opened address must have.
        std::string downloadUrl;   // as the answer gives it
        juce::String expectedPart; // in the address that is opened
    };

    // The first row takes the address from the answer; with null, a release address is built from
    // the version.
    const Case cases[] = {
        { "address from the service", "\"https://downloads.example.com/QelTessivox-9.9.9.pkg\"", "https://downloads.example.com/QelTessivox-9.9.9.pkg" },
        { "built release address", "null", "/releases/v9.9.9/QelTessivox-v9.9.9.pkg" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        StubPrograms programs;
        programs.install ("xdg-open", 0);
        LocalServer server ("{\"version\": \"9.9.9\", \"download_url\": " + c.downloadUrl + "}");
        // The wrapper type is set before the processor is constructed; the processor is given the
        // local server's address.
        juce::PluginHostType::jucePlugInClientCurrentWrapperType = juce::AudioProcessor::wrapperType_Standalone;
        QelHarmonizerPluginAudioProcessor processor (server.baseUrl());
        QelHarmonizerPluginAudioProcessorEditor editor (processor);
        EXPECT_FALSE (editor.updateButton.isVisible());

        // The check runs in the background, so updateAvailable is polled until it turns true.
        processor.updateChecker.checkIfDue();
        ASSERT_TRUE (waitUntil ([&]
                                { return processor.updateChecker.updateAvailable.load(); }));

        // One tick shows the button.
        editor.timerCallback();
        EXPECT_TRUE (editor.updateButton.isVisible());

        editor.updateButtonClicked();

        juce::String checked;
        {
            // downloadUrl is copied under the checker's lock.
            const juce::ScopedLock sl (processor.updateChecker.lock);
            checked = processor.updateChecker.downloadUrl;
        }
        EXPECT_TRUE (checked.startsWith ("https://") && checked.endsWith (c.expectedPart)) << checked;
        // xdg-open must receive exactly the checked address as its only argument.
        EXPECT_EQ (programs.arguments ("xdg-open", true), "1\n" + checked + "\n");
    }
}

} // namespace
} // namespace qel::test
