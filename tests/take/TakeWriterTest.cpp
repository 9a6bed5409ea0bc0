/*
 * Tests TakeWriter on its own. Each test starts a take at a rate and width, hands it blocks the
 * way the audio thread does, and reads the WAV back to check its length, format and samples within
 * 24-bit quantisation. The cases cover names taken from the start time, invalid arguments,
 * restarting, and blocks dropped when the lock is held or the buffer is full. They also cover
 * completion on destruction, a header readable mid-take, padding of narrow blocks and no
 * allocation or I/O in writeBlock. On Linux they add unusable folders, ownership when run as root
 * and links in the takes folder.
 */
#include "take/TakeWriter.h"
#include "platform/UserFolders.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#if ! JUCE_WINDOWS
#include "support/PassableTestHome.h"

#include <sys/stat.h>
#include <unistd.h>
#endif

namespace qel::test
{
namespace
{

// One step of a 24-bit sample, twice over for the rounding on the way in and out.
constexpr float quantisationTolerance = 2.0f / 8388608.0f;

// The format and samples of a WAV as read back. All fields are zero and the buffer empty when the
// file could not be read.
struct Recording
{
    double sampleRate = 0.0;
    int numChannels = 0;
    int bitsPerSample = 0;
    juce::AudioBuffer<float> audio;
};

Recording readWav (juce::InputStream* stream)
{
    Recording result;
    // With true, the reader takes the stream and deletes it even when opening fails. A failed open
    // leaves the Recording at its defaults.
    std::unique_ptr<juce::AudioFormatReader> reader (juce::WavAudioFormat().createReaderFor (stream, true));
    if (reader == nullptr)
        return result;

    result.sampleRate = reader->sampleRate;
    result.numChannels = (int) reader->numChannels;
    result.bitsPerSample = (int) reader->bitsPerSample;
    result.audio.setSize (result.numChannels, (int) reader->lengthInSamples);
    reader->read (&result.audio, 0, (int) reader->lengthInSamples, 0, true, true);
    return result;
}

Recording readTake (const juce::File& file)
{
    return readWav (new juce::FileInputStream (file));
}

/** Reads the bytes that are on disk right now, as a crash would leave them. */
Recording readSnapshot (const juce::File& file)
{
    juce::MemoryBlock bytes;
    // The file is copied into memory as it is at this moment, so later writes by the background
    // thread cannot change what is parsed.
    file.loadFileAsData (bytes);
    return readWav (new juce::MemoryInputStream (std::move (bytes)));
}

juce::AudioBuffer<float> makeSignal (int numChannels, int numSamples, juce::int64 seed)
{
    juce::Random random (seed);
    juce::AudioBuffer<float> signal (numChannels, numSamples);
    for (int c = 0; c < numChannels; ++c)
        for (int i = 0; i < numSamples; ++i)
            signal.setSample (c, i, random.nextFloat() * 1.6f - 0.8f);
    return signal;
}

/** Hands the signal to the take block by block, the way the audio thread does. */
void writeInBlocks (TakeWriter& take, const juce::AudioBuffer<float>& signal, int blockSize)
{
    std::vector<const float*> pointers ((size_t) signal.getNumChannels());
    for (int start = 0; start < signal.getNumSamples(); start += blockSize)
    {
        for (int c = 0; c < signal.getNumChannels(); ++c)
            pointers[(size_t) c] = signal.getReadPointer (c, start);
        // The last block is shorter when the length is not a multiple of blockSize. For example,
        // 44100 samples in blocks of 512 give 86 full blocks and one of 68.
        take.writeBlock (pointers.data(), signal.getNumChannels(), std::min (blockSize, signal.getNumSamples() - start));
    }
}

/** Largest difference between the first channels of a recording and the expected audio from a given sample on. */
float maxDifference (const juce::AudioBuffer<float>& recorded, const juce::AudioBuffer<float>& expected, int expectedStart = 0)
{
    float worst = 0.0f;
    for (int c = 0; c < recorded.getNumChannels(); ++c)
        for (int i = 0; i < recorded.getNumSamples(); ++i)
            worst = std::max (worst, std::abs (recorded.getSample (c, i) - expected.getSample (c, expectedStart + i)));
    return worst;
}

juce::File takeFolder()
{
    return userHome().getChildFile ("Music").getChildFile ("Qel Tessivox");
}

juce::Array<juce::File> takesUnderHome()
{
    // The search runs recursively through the whole HOME, so a take created anywhere under it is
    // found.
    return userHome().findChildFiles (juce::File::findFiles, true, "Take*");
}

/** Keeps the take writer's background thread busy so nothing is drained to disk until released. */
struct StalledDiskThread : juce::TimeSliceClient
{
    explicit StalledDiskThread (juce::TimeSliceThread& t)
        : thread (t)
    {
        thread.addTimeSliceClient (this);
        // Waits until the background thread has entered useTimeSlice. From then on that thread is
        // held there and cannot drain the take's buffer.
        entered.wait (-1);
    }

    ~StalledDiskThread() override
    {
        // Release is signalled first, so the held slice returns before the client is removed.
        release.signal();
        thread.removeTimeSliceClient (this);
    }

    int useTimeSlice() override
    {
        entered.signal();
        release.wait (-1);
        return 1000;
    }

    juce::TimeSliceThread& thread;
    // Both events are manual-reset: once signalled they stay signalled, and every later wait
    // returns at once.
    juce::WaitableEvent entered { true }, release { true };
};

class TakeWriterTest : public ::testing::Test
{
protected:
    void SetUp() override { clearUserFolders(); }
    void TearDown() override { clearUserFolders(); }
};

// Where they lie on Windows: tests/windows/PlatformFilesTest.cpp.
#if ! JUCE_WINDOWS
TEST_F (TakeWriterTest, UserFoldersLieInTheUsersHome)
{
    EXPECT_EQ (platform::configFolder(), testHome().getChildFile (".config/Qel"));
    EXPECT_EQ (platform::musicFolder(), testHome().getChildFile ("Music"));
}

#endif

TEST_F (TakeWriterTest, TakeHoldsExactlyWhatWasWritten)
{
    struct Case
    {
        double sampleRate;
        int numChannels;
        int blockSize;
    };

    for (const auto& c : { Case { 44100.0, 1, 512 }, Case { 48000.0, 2, 256 }, Case { 96000.0, 2, 1000 } })
    {
        SCOPED_TRACE (juce::String (c.sampleRate) + " Hz, " + juce::String (c.numChannels) + " channels");
        TakeWriter take;

        const auto path = take.start (c.sampleRate, c.numChannels);
        ASSERT_TRUE (path.isNotEmpty());
        EXPECT_EQ (take.currentTakePath, path);
        EXPECT_EQ (take.samplesRecorded.load(), 0);

        const int blocks = 20;
        // The channel count doubles as the seed, so the cases write different signals of 20 blocks
        // each.
        const auto signal = makeSignal (c.numChannels, blocks * c.blockSize, c.numChannels);
        writeInBlocks (take, signal, c.blockSize);
        EXPECT_EQ (take.samplesRecorded.load(), blocks * c.blockSize);

        const auto file = take.stop();
        EXPECT_EQ (file.getFullPathName(), path);
        EXPECT_TRUE (take.currentTakePath.isEmpty());
        EXPECT_EQ (take.samplesRecorded.load(), blocks * c.blockSize);
        EXPECT_EQ (take.numChannels, c.numChannels);
        EXPECT_EQ (take.sampleRate, c.sampleRate);
        // A second stop on a closed take returns an empty File.
        EXPECT_EQ (take.stop(), juce::File());

        const auto recording = readTake (file);
        EXPECT_EQ (recording.sampleRate, c.sampleRate);
        EXPECT_EQ (recording.numChannels, c.numChannels);
        EXPECT_EQ (recording.bitsPerSample, 24);
        ASSERT_EQ (recording.audio.getNumSamples(), signal.getNumSamples());
        EXPECT_LE (maxDifference (recording.audio, signal), quantisationTolerance);
    }
}

TEST_F (TakeWriterTest, TakesAreNamedAfterTheTimeTheyStarted)
{
    TakeWriter take;

    // The two starts must fall in the same second; across a second boundary, try again.
    for (int attempt = 0; attempt < 5; ++attempt)
    {
        takeFolder().deleteRecursively();
        const auto before = juce::Time::getCurrentTime().formatted ("%Y-%m-%d %H-%M-%S");
        const auto first = juce::File (take.start (44100.0, 1));
        const auto second = juce::File (take.start (44100.0, 1));
        const auto after = juce::Time::getCurrentTime().formatted ("%Y-%m-%d %H-%M-%S");
        take.stop();

        // When the clock ticked between the two readings the expected names are unknown, so the
        // attempt is discarded.
        if (before != after)
            continue;

        EXPECT_EQ (first, takeFolder().getChildFile ("Take " + before + ".wav"));
        // Started in the same second, the second take gets "(2)" before the extension instead of
        // overwriting the first.
        EXPECT_EQ (second, takeFolder().getChildFile ("Take " + before + "(2).wav"));
        EXPECT_TRUE (first.existsAsFile());
        EXPECT_TRUE (second.existsAsFile());
        return;
    }

    FAIL() << "every attempt crossed a second boundary";
}

TEST_F (TakeWriterTest, InvalidArgumentsCreateNothing)
{
    struct Case
    {
        double sampleRate;
        int numChannels;
    };

    // Zero or negative sample rate, and zero or negative channel count: each must yield an empty
    // path.
    for (const auto& c : { Case { 0.0, 2 }, Case { -44100.0, 2 }, Case { 48000.0, 0 }, Case { 48000.0, -1 } })
    {
        SCOPED_TRACE (juce::String (c.sampleRate) + " Hz, " + juce::String (c.numChannels) + " channels");
        TakeWriter take;
        EXPECT_TRUE (take.start (c.sampleRate, c.numChannels).isEmpty());
        EXPECT_TRUE (take.currentTakePath.isEmpty());
#if JUCE_WINDOWS
        EXPECT_FALSE (takeFolder().exists()); // the profile has a Music folder of its own
#else
        // A rejected start must not even create the Music folder.
        EXPECT_FALSE (testHome().getChildFile ("Music").exists());
#endif
    }
}

TEST_F (TakeWriterTest, StartingAgainClosesTheRunningTakeCompletely)
{
    TakeWriter take;
    const auto first = juce::File (take.start (48000.0, 2));
    const auto firstSignal = makeSignal (2, 4800, 1);
    writeInBlocks (take, firstSignal, 480);

    const auto second = juce::File (take.start (48000.0, 2));
    ASSERT_NE (second, juce::File());
    EXPECT_NE (second, first);
    // Starting again resets the count for the new take.
    EXPECT_EQ (take.samplesRecorded.load(), 0);

    // Read while the second take is still open: the first must already be complete.
    const auto firstRecording = readTake (first);
    ASSERT_EQ (firstRecording.audio.getNumSamples(), firstSignal.getNumSamples());
    EXPECT_LE (maxDifference (firstRecording.audio, firstSignal), quantisationTolerance);

    const auto secondSignal = makeSignal (2, 960, 2);
    writeInBlocks (take, secondSignal, 480);

    // A start that fails still closes the take that was running.
    EXPECT_TRUE (take.start (0.0, 2).isEmpty());
    const auto secondRecording = readTake (second);
    ASSERT_EQ (secondRecording.audio.getNumSamples(), secondSignal.getNumSamples());
    EXPECT_LE (maxDifference (secondRecording.audio, secondSignal), quantisationTolerance);
}

TEST_F (TakeWriterTest, BlocksThatFindTheLockTakenAreMissingFromTheTake)
{
    TakeWriter take;
    const auto file = take.start (44100.0, 1);
    const int n = 256;
    const auto signal = makeSignal (1, 4 * n, 3);
    const float* block[4];
    // Four consecutive 256-sample pieces of one signal, so piece b starts at sample b × 256.
    for (int b = 0; b < 4; ++b)
        block[b] = signal.getReadPointer (0, b * n);

    take.writeBlock (&block[0], 1, n);
    {
        const juce::SpinLock::ScopedLockType held (take.lock);

        // If writeBlock waited for the lock, this thread would never finish and the join would hang.
        std::thread audio ([&]
                           {
            take.writeBlock (&block[1], 1, n);
            take.writeBlock (&block[2], 1, n); });
        audio.join();
    }
    take.writeBlock (&block[3], 1, n);

    // Pieces 0 and 3 are kept while 1 and 2 are dropped, giving 2 × 256 = 512 samples.
    EXPECT_EQ (take.samplesRecorded.load(), 2 * n);
    take.stop();

    const auto recording = readTake (file);
    ASSERT_EQ (recording.audio.getNumSamples(), 2 * n);
    juce::AudioBuffer<float> expected (1, 2 * n);
    expected.copyFrom (0, 0, signal, 0, 0, n);
    // The expected take is piece 0 followed directly by piece 3, with no gap where the dropped
    // pieces were.
    expected.copyFrom (0, n, signal, 0, 3 * n, n);
    EXPECT_LE (maxDifference (recording.audio, expected), quantisationTolerance);
}

TEST_F (TakeWriterTest, OnlyBlocksThatFitTheBufferAreCounted)
{
    TakeWriter take;
    const auto file = take.start (48000.0, 1);
    const int n = 1000;
    const auto signal = makeSignal (1, 140 * n, 4);

    {
        // Nothing reaches the disk meanwhile: the buffer (131071 free samples) takes 131 blocks.
        StalledDiskThread stall (take.thread);
        writeInBlocks (take, signal, n);
        // Only whole blocks are taken. The 132nd would need 132000 samples, more than 131071, so
        // it and the eight after it are dropped rather than cut.
        EXPECT_EQ (take.samplesRecorded.load(), 131 * n);
    }

    take.stop();
    const auto recording = readTake (file);
    ASSERT_EQ (recording.audio.getNumSamples(), 131 * n);
    // The 131000 kept samples are the start of the signal, so the comparison needs no offset.
    EXPECT_LE (maxDifference (recording.audio, signal), quantisationTolerance);
}

// Folders, owners and links as Linux has them.
#if ! JUCE_WINDOWS
TEST_F (TakeWriterTest, AnUnusableFolderGivesNoTakeAndNoFile)
{
    for (const auto* blocker : { "Music", "Music/Qel Tessivox" })
    {
        SCOPED_TRACE (blocker);
        clearUserFolders();

        // Tests run as root, so a read-only folder would not stop them: a plain file stands in the folder's place.
        const auto blockingFile = testHome().getChildFile (blocker);
        ASSERT_TRUE (blockingFile.getParentDirectory().createDirectory());
        ASSERT_TRUE (blockingFile.replaceWithText ("not a folder"));

        TakeWriter take;
        // A plain file where a folder must go makes start fail. The file must be left as it was,
        // with no take anywhere under HOME.
        EXPECT_TRUE (take.start (48000.0, 2).isEmpty());
        EXPECT_TRUE (take.currentTakePath.isEmpty());
        EXPECT_TRUE (blockingFile.existsAsFile());
        EXPECT_TRUE (takesUnderHome().isEmpty());
    }
}

TEST_F (TakeWriterTest, TheTakesFolderRootMakesInAPlayersHomeIsThePlayers)
{
    // chown to other ids needs root. 4242 and 4343 serve as the player's user and group ids.
    if (geteuid() != 0)
        GTEST_SKIP() << "only root can act for a player of other ids";

    // Run by root with the player's HOME: the player's music folder, or only the HOME, is there.
    const auto playersFolder = [] (const juce::File& folder)
    {
        struct stat info = {};
        return stat (folder.getFullPathName().toRawUTF8(), &info) == 0 && info.st_uid == 4242 && info.st_gid == 4343;
    };
    const auto music = testHome().getChildFile ("Music");
    // The player must be able to pass through the HOME to reach a music folder of the player's.
    const PassableTestHome passable;
    ASSERT_TRUE (passable.isPassable());
    for (const auto& given : { music, testHome() })
    {
        SCOPED_TRACE (given.getFileName());
        clearUserFolders();
        // In the first case Music already belongs to the player; in the second only HOME does, and
        // the writer must create Music. Either way, Music and the takes folder must end up the
        // player's.
        ASSERT_TRUE (given.createDirectory() && chown (given.getFullPathName().toRawUTF8(), 4242, 4343) == 0);

        TakeWriter take;
        EXPECT_FALSE (take.start (48000.0, 2).isEmpty());
        take.stop();
        EXPECT_TRUE (playersFolder (music));
        EXPECT_TRUE (playersFolder (takeFolder()));
    }
}

TEST_F (TakeWriterTest, ATakeIsNeverWrittenThroughALinkInTheTakesFolder)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "only root can act for a player of other ids";

    // Run by root with the player's HOME, the takes folder is the player's, and the player plants
    // a link that leads nowhere yet, into a folder only root may write, under the name of each
    // take that could start in the next two minutes.
    const PassableTestHome passable;
    ASSERT_TRUE (passable.isPassable());

    const auto rootOnly = testHome().getChildFile ("root only");
    rootOnly.deleteRecursively();
    ASSERT_TRUE (rootOnly.createDirectory());
    const auto music = testHome().getChildFile ("Music");
    ASSERT_TRUE (takeFolder().createDirectory());
    for (const auto& folder : { music, takeFolder() })
        ASSERT_EQ (chown (folder.getFullPathName().toRawUTF8(), 4242, 4343), 0);

    const auto now = juce::Time::getCurrentTime();
    // One dangling link is planted for each name a take starting in the next 120 seconds could
    // get, each pointing into the root-only folder.
    for (int second = 0; second < 120; ++second)
    {
        const auto name = "Take " + (now + juce::RelativeTime::seconds (second)).formatted ("%Y-%m-%d %H-%M-%S") + ".wav";
        const auto link = takeFolder().getChildFile (name);
        ASSERT_EQ (symlink (rootOnly.getChildFile (name).getFullPathName().toRawUTF8(), link.getFullPathName().toRawUTF8()), 0);
        // lchown changes the link itself, not its missing target.
        ASSERT_EQ (lchown (link.getFullPathName().toRawUTF8(), 4242, 4343), 0);
    }

    TakeWriter take;
    const auto path = take.start (48000.0, 2);
    ASSERT_TRUE (path.isNotEmpty());
    const auto signal = makeSignal (2, 4800, 6);
    writeInBlocks (take, signal, 480);
    const auto file = take.stop();

    // Nothing may have been created in the root-only folder through any of the links.
    EXPECT_EQ (rootOnly.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 0) << "a take was written through a link";
    EXPECT_EQ (file.getParentDirectory(), takeFolder());
    struct stat info = {};
    // lstat is used rather than stat, so a link at the take's path shows up as a link and fails
    // S_ISREG.
    ASSERT_EQ (lstat (file.getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_TRUE (S_ISREG (info.st_mode));
    // The take must be owned by the player's id even though the test runs as root.
    EXPECT_EQ (info.st_uid, 4242u) << "the take was not written with the player's rights";
    EXPECT_EQ (readTake (file).audio.getNumSamples(), signal.getNumSamples());
    rootOnly.deleteRecursively();
}

#endif

TEST_F (TakeWriterTest, DestroyingTheWriterCompletesTheOpenTake)
{
    // One second at 44100 Hz, handed over in 512-sample blocks, with no stop before the writer
    // goes out of scope.
    const auto signal = makeSignal (2, 44100, 5);
    juce::File file;
    {
        TakeWriter take;
        file = juce::File (take.start (44100.0, 2));
        writeInBlocks (take, signal, 512);
    }

    const auto recording = readTake (file);
    ASSERT_EQ (recording.audio.getNumSamples(), signal.getNumSamples());
    EXPECT_LE (maxDifference (recording.audio, signal), quantisationTolerance);
}

TEST_F (TakeWriterTest, ATakeCutOffKeepsWhatWasWrittenReadable)
{
    TakeWriter take;
    const auto file = juce::File (take.start (44100.0, 1));
    // 66150 samples are 1.5 s at 44100 Hz.
    const auto signal = makeSignal (1, 66150, 6);
    writeInBlocks (take, signal, 512);

    // The background thread rewrites the header as it goes; wait for it without closing the take.
    Recording snapshot;
    // Polls every 10 ms for up to 3000 rounds, about 30 s, until the bytes on disk parse as a WAV
    // holding at least one sample.
    for (int poll = 0; poll < 3000 && snapshot.audio.getNumSamples() == 0; ++poll)
    {
        juce::Thread::sleep (10);
        snapshot = readSnapshot (file);
    }

    ASSERT_GT (snapshot.audio.getNumSamples(), 0);
    // The snapshot may hold fewer samples than were written, but the ones it holds must be the
    // signal's first.
    EXPECT_LE (snapshot.audio.getNumSamples(), signal.getNumSamples());
    EXPECT_EQ (snapshot.numChannels, 1);
    EXPECT_EQ (snapshot.bitsPerSample, 24);
    EXPECT_LE (maxDifference (snapshot.audio, signal), quantisationTolerance);
    // The take must still be open while the snapshot is read.
    EXPECT_FALSE (take.currentTakePath.isEmpty());
}

TEST_F (TakeWriterTest, NarrowBlocksArePaddedWithSilence)
{
    struct Case
    {
        int preparedBlockSize; // 0: never prepared
        std::vector<int> blockSizes;
    };

    // Blocks longer than the prepared silence are written in pieces.
    for (const auto& c : { Case { 0, { 512, 10000, 1, 4096 } }, Case { 8192, { 8192, 20000, 300 } } })
    {
        // The totals are 512 + 10000 + 1 + 4096 = 14609 samples unprepared and 8192 + 20000 + 300
        // = 28492 prepared.
        SCOPED_TRACE (c.preparedBlockSize);
        TakeWriter take;
        if (c.preparedBlockSize > 0)
            take.prepareSilence (c.preparedBlockSize);

        const auto file = take.start (48000.0, 2);
        int total = 0;
        for (auto size : c.blockSizes)
            total += size;
        const auto signal = makeSignal (1, total, 7);

        int offset = 0;
        for (auto size : c.blockSizes)
        {
            // One pointer on the heap, so a read of a second one would be caught by the address sanitizer.
            const std::vector<const float*> oneChannel { signal.getReadPointer (0, offset) };
            // A mono block goes to a stereo take, so the second channel must be filled with
            // silence.
            take.writeBlock (oneChannel.data(), 1, size);
            offset += size;
        }

        EXPECT_EQ (take.samplesRecorded.load(), total);
        take.stop();

        auto recording = readTake (file);
        ASSERT_EQ (recording.numChannels, 2);
        ASSERT_EQ (recording.audio.getNumSamples(), total);

        // Wraps the recording's first channel without copying, so maxDifference compares only that
        // channel with the mono signal.
        juce::AudioBuffer<float> firstChannel (recording.audio.getArrayOfWritePointers(), 1, total);
        EXPECT_LE (maxDifference (firstChannel, signal), quantisationTolerance);
        // The padding channel must be exactly zero: pure silence, not quantised noise.
        EXPECT_EQ (recording.audio.getMagnitude (1, 0, total), 0.0f);
    }
}

TEST_F (TakeWriterTest, HandingOverABlockNeitherAllocatesNorTouchesTheDisk)
{
    TakeWriter take;
    // Silence is prepared and the take started before the counter exists, so only the writeBlock
    // calls below are counted.
    take.prepareSilence (512);
    take.start (48000.0, 2);
    const auto signal = makeSignal (2, 20000, 8);
    const float* const stereo[] = { signal.getReadPointer (0), signal.getReadPointer (1) };

    RealtimeViolationCounter counter;
    for (int b = 0; b < 10; ++b)
    {
        take.writeBlock (stereo, 2, 512);
        take.writeBlock (stereo, 1, 512);
        // Each round hands over a full stereo block, a mono block that needs padding, and a block
        // longer than the 512 prepared samples.
        take.writeBlock (stereo, 1, 20000);
    }
    EXPECT_EQ (counter.allocations(), 0);
    EXPECT_EQ (counter.ioCalls(), 0);
}

} // namespace
} // namespace qel::test
