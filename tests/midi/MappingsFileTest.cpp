/*
 * Exercises the MIDI mappings file of a standalone processor: where it lives, when
 * saveMappingsIfChanged writes it, how hand-edited text loads, which kinds of file the loader
 * refuses, and how a failed save keeps the old file and is retried. Processors come from
 * makeStandaloneProcessor, which loads the file, and learn through learnNote, which drives
 * processBlock. The file counts as saved while savedRevision equals the table's revision, and
 * saves write nothing then.
 */
#include "platform/RegularFileReader.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>

#if ! JUCE_WINDOWS
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace qel::test;

namespace
{
// Arms learning and pushes one note-on at velocity 100 through a silent 32-sample stereo block, so
// the processor stores the current chord under that channel and note.
void learnNote (QelHarmonizerPluginAudioProcessor& p, int channel, int note)
{
    juce::AudioBuffer<float> buffer (2, 32);
    buffer.clear();
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (channel, note, (juce::uint8) 100), 0);
    p.mappingTable.learnArmed = true;
    p.processBlock (buffer, midi);
}

juce::MemoryBlock fileBytes (const juce::File& f)
{
    juce::MemoryBlock bytes;
    f.loadFileAsData (bytes);
    return bytes;
}

std::string asString (const juce::MemoryBlock& bytes)
{
    return std::string (static_cast<const char*> (bytes.getData()), bytes.getSize());
}

struct MappingsFile : ::testing::Test
{
    // Clears the user folders before every test, so no mappings file or folder is left by an
    // earlier one.
    void SetUp() override { clearUserFolders(); }
};
} // namespace

// Where it lives on Windows: tests/windows/PlatformFilesTest.cpp.
#if ! JUCE_WINDOWS
TEST_F (MappingsFile, LivesInTheUsersConfigurationFolder)
{
    EXPECT_EQ (getMappingsFile(), testHome().getChildFile (".config/Qel/midi_mappings.qelmap"));
}
#endif

TEST_F (MappingsFile, FirstRunCreatesNothingAndTheFirstSaveWritesCrLfText)
{
    auto p = makeStandaloneProcessor();
    EXPECT_TRUE (p->mappingTable.entries.empty());
    EXPECT_EQ (p->savedRevision.load(), p->mappingTable.revision.load());
    EXPECT_FALSE (getMappingsFile().getParentDirectory().exists());

    p->saveMappingsIfChanged();
    EXPECT_FALSE (getMappingsFile().exists()); // nothing changed, nothing written

    learnNote (*p, 1, 60);
    learnNote (*p, 3, 62);
    p->saveMappingsIfChanged();
    // Each line ends in CR LF, with the header first and one line per learned note in the order
    // learned.
    EXPECT_EQ (asString (fileBytes (getMappingsFile())),
               "QELMAP v1\r\nnote 1 60 0 0 0 0 1 1 1 1 0 0 0 0\r\nnote 3 62 0 0 0 0 1 1 1 1 0 0 0 0\r\n");

    // After the last mapping is gone the file holds the header alone.
    {
        const qel::MidiMappingTable::ScopedBusy busy (p->mappingTable);
        p->mappingTable.entries.clear();
    }
    // The save compares revisions, as the first call above showed, so clearing entries directly
    // needs the revision bumped by hand for the save to write.
    ++p->mappingTable.revision;
    p->saveMappingsIfChanged();
    EXPECT_EQ (asString (fileBytes (getMappingsFile())), "QELMAP v1\r\n");
}

TEST_F (MappingsFile, LoadsHandEditedFilesAndCountsThemAsSaved)
{
    struct Case
    {
        std::string text;
        size_t entries;
    };
    const Case cases[] = {
        { "QELMAP v1\ncc 1 11 7 0 -5 12 0 1 1 0 0 0 0 10\nnote 2 60 0 4 7 0 0 0 0 1\n", 2 },
        { "QELMAP v1\r\ncc 1 11 7 0 -5 12 0 1 1 0 0 0 0 10\r\nnote 2 60 0 4 7 0 0 0 0 1\r\n", 2 },
        { "cc 1 11 7 0 -5 12 0 1 1 0\n", 0 },
        { "qelmap v1\nnote 2 60 0 4 7 0 0 0 0 1\n", 0 },
    };

    for (const auto& c : cases)
    {
        getMappingsFile().getParentDirectory().createDirectory();
        // A null line-ending argument writes each case's LF or CR LF as given, so both endings
        // reach the loader; the last two cases lack the exact upper-case header and load nothing.
        ASSERT_TRUE (getMappingsFile().replaceWithText (c.text, false, false, nullptr));
        const auto before = fileBytes (getMappingsFile());

        auto p = makeStandaloneProcessor();
        EXPECT_EQ (p->mappingTable.entries.size(), c.entries);
        // The loaded table counts as saved, so the following save leaves the file byte for byte as
        // it was.
        EXPECT_EQ (p->savedRevision.load(), p->mappingTable.revision.load());
        p->saveMappingsIfChanged();
        EXPECT_EQ (fileBytes (getMappingsFile()), before); // loading writes nothing back
    }
}

TEST_F (MappingsFile, OnlyARegularFileOfAtMostOneMegabyteIsRead)
{
    const std::string mapping = "QELMAP v1\nnote 1 60 0 4 7 0 0 0 0 1\n";
    // Pads the one-mapping text with spaces to exactly size bytes; size must be at least the
    // text's length or the subtraction wraps.
    const auto padded = [&] (size_t size)
    { return mapping + std::string (size - mapping.size(), ' '); };
    const auto elsewhere = testHome().getChildFile ("elsewhere.qelmap");

    struct Case
    {
        const char* name;
        std::function<void (const juce::File&)> make;
        size_t entries;
    };
    const Case cases[] = {
        { "exactly 1 MiB", [&] (const juce::File& f)
          { f.replaceWithText (padded (1024 * 1024), false, false, nullptr); },
          1 },
        { "1 MiB and a byte", [&] (const juce::File& f)
          { f.replaceWithText (padded (1024 * 1024 + 1), false, false, nullptr); },
          0 },
#if ! JUCE_WINDOWS // links and devices as Linux has them
        { "a link to a mappings file", [&] (const juce::File& f)
          { elsewhere.replaceWithText (mapping);
              elsewhere.createSymbolicLink (f, true); },
          1 },
        { "a link to an endless device", [] (const juce::File& f)
          { juce::File ("/dev/zero").createSymbolicLink (f, true); },
          0 },
        { "a link to a terminal device", [] (const juce::File& f)
          { juce::File ("/dev/tty").createSymbolicLink (f, true); },
          0 },
        { "a FIFO with no writer", [] (const juce::File& f)
          { ::mkfifo (f.getFullPathName().toRawUTF8(), 0600); },
          0 },
#endif
        { "a folder", [] (const juce::File& f)
          { f.createDirectory(); },
          0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        clearUserFolders();
        getMappingsFile().getParentDirectory().createDirectory();
        c.make (getMappingsFile());

        // Loading runs on its own thread so a read that blocks shows up as a timeout instead of
        // hanging the test.
        auto loaded = std::async (std::launch::async, []
                                  { return makeStandaloneProcessor(); });
        // A std::async future waits for its task when destroyed, so leaving here with the loader
        // still blocked would hang; it is either released or the run is aborted.
        if (loaded.wait_for (std::chrono::seconds (20)) != std::future_status::ready)
        {
#if ! JUCE_WINDOWS
            // Let a reader stuck on the FIFO see its end; anything else stuck cannot be released.
            const int writer = ::open (getMappingsFile().getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK);
            // Opening a FIFO write-only without blocking fails when no reader has it open, so a
            // failure means the stuck call is something else.
            if (writer < 0)
                std::abort();
            ::close (writer);
#else
            std::abort();
#endif
            FAIL() << "reading the mappings file blocked";
        }

        auto p = loaded.get();
        EXPECT_EQ (p->mappingTable.entries.size(), c.entries);
        EXPECT_EQ (p->savedRevision.load(), p->mappingTable.revision.load());
    }
}

TEST_F (MappingsFile, AFailedWriteKeepsTheOldFileAndIsRetried)
{
    auto p = makeStandaloneProcessor();
    learnNote (*p, 1, 60);
    p->saveMappingsIfChanged();
    const auto good = fileBytes (getMappingsFile());

    // Forty more notes on channel 2 make the table differ from the saved one, 41 entries in all.
    for (int note = 0; note < 40; ++note)
        learnNote (*p, 2, note);

    {
        // While this is in scope saveMappingsFile reports failure, as the next line checks.
        const ScopedFailingSave failing (getMappingsFile());
        EXPECT_FALSE (p->saveMappingsFile());
        p->saveMappingsIfChanged();
    }
    EXPECT_EQ (fileBytes (getMappingsFile()), good);
    // Counting without hidden files first, then with them, so a hidden leftover would raise only
    // the second count.
    EXPECT_EQ (getMappingsFile().getParentDirectory().getNumberOfChildFiles (juce::File::findFiles | juce::File::ignoreHiddenFiles, "*"), 1);
    EXPECT_EQ (getMappingsFile().getParentDirectory().getNumberOfChildFiles (juce::File::findFiles, "*"), 1); // no temporary left
    EXPECT_NE (p->savedRevision.load(), p->mappingTable.revision.load());

    // A later editor tick writes the whole table once the retry interval has passed.
    p->saveMappingsIfChanged();
    // Right after a failure the save is held back and the old file stays.
    EXPECT_EQ (fileBytes (getMappingsFile()), good);
    juce::Thread::sleep (5100);
    p->saveMappingsIfChanged();
    EXPECT_EQ (p->savedRevision.load(), p->mappingTable.revision.load());

    auto reloaded = makeStandaloneProcessor();
    EXPECT_EQ (reloaded->mappingTable.entries.size(), 41u);
}

#if ! JUCE_WINDOWS
// A FIFO that another program is writing to is not the reader's to drain: what it refuses stays
// in the pipe for whoever reads it next.
TEST (RegularFileReader, LeavesTheDataOfAFifoWithALiveWriterInThePipe)
{
    clearUserFolders();
    const auto fifo = testHome().getChildFile ("pipe");
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    // Open for reading and writing, so it opens at once and stays a live writer.
    const int writer = ::open (fifo.getFullPathName().toRawUTF8(), O_RDWR | O_NONBLOCK);
    ASSERT_GE (writer, 0);
    const std::string data = "QELMAP v1\nnote 1 60 0 4 7 0 0 0 0 1\n";
    ASSERT_EQ (::write (writer, data.data(), data.size()), (ssize_t) data.size());

    // The reader returns no value for a FIFO even when data is waiting in it.
    EXPECT_FALSE (qel::platform::readRegularFile (fifo, 1024).has_value());

    char later[256] = {};
    // Reading back through the same descriptor returns all of the data, so the refused read
    // consumed none of it.
    EXPECT_EQ (::read (writer, later, sizeof (later)), (ssize_t) data.size());
    EXPECT_EQ (std::string (later, data.size()), data);
    ::close (writer);
    fifo.deleteFile();
}
#endif
