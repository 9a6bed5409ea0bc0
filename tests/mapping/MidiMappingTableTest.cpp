/*
 * Tests MidiMappingTable's text format, learning and lookup, and how it uses the heap. Global
 * operator new and delete are replaced so that every heap call is counted, and calls made while
 * the watched table's busy flag is set are also counted separately. Tests point watchedTable at a
 * table, act on it, and reset it before reading the counters. The example mappings and their
 * expected text lines tie the struct and text forms together.
 */
#include "mapping/MidiMappingTable.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

// Counts heap traffic that happens while a watched table holds its spin flag, so the tests
// can show that no hold allocates or frees.
namespace
{
// Set only by tests that check the flag; nullptr turns the under-flag counting off.
std::atomic<const qel::MidiMappingTable*> watchedTable { nullptr };
std::atomic<int> heapCallsUnderFlag { 0 };
std::atomic<int> allocations { 0 };

void noteHeapCall()
{
    const auto* table = watchedTable.load();

    // Counts a call only when a watched table's busy flag is nonzero at that moment.
    if (table != nullptr && table->busy.load() != 0)
        ++heapCallsUnderFlag;
}
} // namespace

void* operator new (std::size_t size)
{
    noteHeapCall();
    // Counts every allocation, flag or not, for tests that compare totals before and after.
    ++allocations;

    // A zero-size request still gets a distinct pointer from malloc (1); failure throws, as the
    // standard operator does.
    if (auto* p = std::malloc (size == 0 ? 1 : size))
        return p;

    throw std::bad_alloc();
}

void operator delete (void* p) noexcept
{
    noteHeapCall();
    std::free (p);
}

// Sized deletes are counted here as well.
void operator delete (void* p, std::size_t) noexcept
{
    noteHeapCall();
    std::free (p);
}

namespace qel
{
// Equality compares the objects byte for byte, so every field, hasCents included, must agree.
bool operator== (const MidiMapping& a, const MidiMapping& b) { return std::memcmp (&a, &b, sizeof (a)) == 0; }
bool operator== (const VoicePreset& a, const VoicePreset& b) { return std::memcmp (&a, &b, sizeof (a)) == 0; }

// Lets gtest print mappings in failure messages as kind, channel and number, then intervals,
// mutes, cents and hasCents.
void PrintTo (const MidiMapping& m, std::ostream* os)
{
    *os << "{ " << +m.kind << ' ' << +m.channel << ' ' << +m.number << " |";

    for (auto interval : m.intervals)
        *os << ' ' << +interval;

    *os << " |";

    for (auto mute : m.mutes)
        *os << ' ' << +mute;

    *os << " |";

    for (auto cent : m.cents)
        *os << ' ' << +cent;

    *os << " | " << +m.hasCents << " }";
}
} // namespace qel

namespace
{
using qel::MidiMapping;
using qel::MidiMappingTable;
using qel::TriggerKey;
using qel::VoicePreset;

constexpr uint8_t note = MidiMapping::note;
constexpr uint8_t cc = MidiMapping::controlChange;

// ccExample has cents, so its text line carries 14 numbers after the kind word; noteExample has
// none, and its line ends after the mutes with 10.
const MidiMapping ccExample { cc, 1, 11, { 7, 0, -5, 12 }, { 0, 1, 1, 0 }, { 0, 0, 0, 10 }, 1 };
const MidiMapping noteExample { note, 2, 60, { 0, 4, 7, 0 }, { 0, 0, 0, 1 }, { 0, 0, 0, 0 }, 0 };

const std::string ccExampleLine = "cc 1 11 7 0 -5 12 0 1 1 0 0 0 0 10";
const std::string noteExampleLine = "note 2 60 0 4 7 0 0 0 0 1";

std::vector<MidiMapping> entriesOf (MidiMappingTable& table)
{
    std::vector<MidiMapping> copy;
    table.copyEntries (copy);
    return copy;
}

// Arming before the trigger makes handleTrigger store the mapping's preset under its key.
void learn (MidiMappingTable& table, const MidiMapping& m)
{
    table.learnArmed = true;
    table.handleTrigger (m.key(), m.preset());
}

VoicePreset chord (int8_t interval)
{
    // Only the interval varies; the mutes and the 5-cent first voice stay fixed, with hasCents
    // set.
    return { { interval, 0, 0, 0 }, { 0, 1, 0, 1 }, { 5, 0, 0, 0 }, 1 };
}

TEST (MidiMappingTable, toTextWritesTheHeaderAndOneLinePerEntry)
{
    MidiMappingTable table;
    // An empty table writes only the header.
    EXPECT_EQ (table.toText(), "QELMAP v1\n");

    learn (table, ccExample);
    learn (table, noteExample);
    EXPECT_EQ (table.toText(), "QELMAP v1\n" + ccExampleLine + "\n" + noteExampleLine + "\n");
}

TEST (MidiMappingTable, textsThatAreNotMappingsTextsChangeNothing)
{
    // None of these texts has an exact first line "QELMAP v1": each is truncated, names another
    // version, uses the wrong case, or puts a space or a blank line before the header.
    for (const char* text : { "", "QELMAP v", "QELMAP v2\nnote 1 1 0 0 0 0 0 0 0 0\n", "qelmap v1\nnote 1 1 0 0 0 0 0 0 0 0\n",
                              " QELMAP v1\nnote 1 1 0 0 0 0 0 0 0 0\n", "\nQELMAP v1\n" })
    {
        SCOPED_TRACE (text);
        MidiMappingTable table;
        table.loadFromText ("QELMAP v1\n" + noteExampleLine);
        // The load above raised revision; each rejected text must leave both the entries and the
        // revision as they were.
        const int revision = table.revision;

        EXPECT_EQ (table.loadFromText (text), 0u);
        EXPECT_EQ (entriesOf (table), std::vector<MidiMapping> { noteExample });
        EXPECT_EQ (table.revision, revision);
    }
}

TEST (MidiMappingTable, headerAloneEmptiesTheTable)
{
    MidiMappingTable table;
    learn (table, ccExample);

    EXPECT_EQ (table.loadFromText ("QELMAP v1"), 0u);
    EXPECT_TRUE (entriesOf (table).empty());
    // Revision is 2 because the learn made it 1, and a valid header-only load adds one even though
    // nothing loads.
    EXPECT_EQ (table.revision, 2);

    // Text after the header on its first line is ignored, so the cc mapping there is lost and only
    // the note line loads.
    EXPECT_EQ (table.loadFromText ("QELMAP v1 written by hand " + ccExampleLine + "\n" + noteExampleLine), 1u);
    EXPECT_EQ (entriesOf (table), std::vector<MidiMapping> { noteExample });
    EXPECT_EQ (table.revision, 3);
}

struct LineCase
{
    const char* line;
    std::optional<MidiMapping> expected;
};

// Expected results for single lines. Any whitespace separates numbers, and words after the last
// needed number are ignored. A line is dropped if it is cut off before the mutes end, has a
// partial cents group, or holds a lone minus or a decimal. Out-of-range values are clamped:
// channel to 1..16, number to 0..127, intervals to ±24 and cents to ±50, and any nonzero mute
// becomes 1. Any first word except "note" and "controller" loads as cc.
const LineCase lineCases[] = {
    { "note 2 60 0 4 7 0 0 0 0 1", noteExample },
    { "cc 1 11 7 0 -5 12 0 1 1 0 0 0 0 10", ccExample },
    { "  \t cc\t1\v11 +7 0 -5\f12 0 1 1 0 0 0 0 10", ccExample },
    { "cc 1 11 7 0 -5 12 0 1 1 0 0 0 0 10 99 junk", ccExample },
    { "note 2 60 0 4 7 0 0 0 0 1 junk 1 2 3 4", noteExample },
    { "note 2 60 0 4 7 0 0 0 0 1 5", std::nullopt },
    { "note 2 60 0 4 7 0 0 0 0 1 5 5", std::nullopt },
    { "note 2 60 0 4 7 0 0 0 0 1 5 5 5", std::nullopt },
    { "note 2 60 0 4 7 0 0 0 0", std::nullopt },
    { "note 2 60 0 4 - 7 0 0 0 0 1", std::nullopt },
    { "note 2 60 0 4 7.5 0 0 0 0 1", std::nullopt },
    { "", std::nullopt },
    { " \t ", std::nullopt },
    { "just some words", std::nullopt },
    { "control 1 11 0 0 0 0 0 0 0 0", MidiMapping { cc, 1, 11, {}, {}, {}, 0 } },
    { "controller 1 11 0 0 0 0 0 0 0 0", std::nullopt },
    { "ccccccc5 11 0 0 0 0 0 0 0 0", MidiMapping { cc, 5, 11, {}, {}, {}, 0 } },
    { "NOTE 1 60 0 0 0 0 0 0 0 0", MidiMapping { cc, 1, 60, {}, {}, {}, 0 } },
    { "Note 1 60 0 0 0 0 0 0 0 0", MidiMapping { cc, 1, 60, {}, {}, {}, 0 } },
    { "foo 1 60 0 0 0 0 0 0 0 0", MidiMapping { cc, 1, 60, {}, {}, {}, 0 } },
    { "notes 1 60 0 0 0 0 0 0 0 0", MidiMapping { cc, 1, 60, {}, {}, {}, 0 } },
    { "cc 0 -3 40 -40 24 -24 7 0 -1 1 -80 80 50 -50", MidiMapping { cc, 1, 0, { 24, -24, 24, -24 }, { 1, 0, 1, 1 }, { -50, 50, 50, -50 }, 1 } },
    { "note 99 300 0 0 0 0 0 0 0 0", MidiMapping { note, 16, 127, {}, {}, {}, 0 } },
    { "cc 4294967297 4294967297 99999999999 -99999999999 0 0 4294967296 0 0 0 99999999999 -99999999999 0 0",
      MidiMapping { cc, 16, 127, { 24, -24, 0, 0 }, { 1, 0, 0, 0 }, { 50, -50, 0, 0 }, 1 } },
    { "cc -4294967297 -2147483648 2147483647 0 0 0 0 0 0 0", MidiMapping { cc, 1, 0, { 24, 0, 0, 0 }, {}, {}, 0 } },
};

TEST (MidiMappingTable, loadsEachLineOrDropsIt)
{
    for (const auto& c : lineCases)
    {
        SCOPED_TRACE (c.line);
        MidiMappingTable table;
        const auto expected = c.expected ? std::vector<MidiMapping> { *c.expected } : std::vector<MidiMapping> {};

        EXPECT_EQ (table.loadFromText (std::string ("QELMAP v1\n") + c.line + "\n"), expected.size());
        EXPECT_EQ (entriesOf (table), expected);
        // Every line here follows a valid header, so revision ends at 1 whether or not the line
        // loads.
        EXPECT_EQ (table.revision, 1);
    }
}

TEST (MidiMappingTable, crLfTextLoadsLikeLfText)
{
    const std::string lf = "QELMAP v1\n" + ccExampleLine + "\n" + noteExampleLine + "\n";
    const std::string crLf = "QELMAP v1\r\n" + ccExampleLine + "\r\n" + noteExampleLine + "\r\n";

    MidiMappingTable fromLf, fromCrLf;
    EXPECT_EQ (fromLf.loadFromText (lf), 2u);
    EXPECT_EQ (fromCrLf.loadFromText (crLf), 2u);
    EXPECT_EQ (entriesOf (fromCrLf), entriesOf (fromLf));
    // A CR before each newline must not change any value, and entries keep the order of the text.
    EXPECT_EQ (entriesOf (fromLf), (std::vector<MidiMapping> { ccExample, noteExample }));
}

TEST (MidiMappingTable, duplicateKeysBothLoadAndTheFirstWins)
{
    MidiMappingTable table;
    const auto second = "cc 1 11 1 1 1 1 0 0 0 0";
    // The second cc 1 11 line still loads, making three entries.
    ASSERT_EQ (table.loadFromText ("QELMAP v1\n" + ccExampleLine + "\n" + noteExampleLine + "\n" + second + "\n"), 3u);

    // Lookup returns the first of the duplicates.
    const auto found = table.handleTrigger (ccExample.key(), chord (3));
    EXPECT_TRUE (found.matched);
    EXPECT_EQ (found.preset, ccExample.preset());

    table.learnArmed = true;
    table.handleTrigger (ccExample.key(), chord (3));

    auto relearned = ccExample;
    relearned.setPreset (chord (3));
    // Relearning rewrites only that first entry, in place; the duplicate stays last, unchanged.
    EXPECT_EQ (table.toText(), "QELMAP v1\ncc 1 11 3 0 0 0 0 1 0 1 5 0 0 0\n" + noteExampleLine + "\n" + second + "\n");
    EXPECT_EQ (entriesOf (table)[0], relearned);
}

TEST (MidiMappingTable, textRoundTripReproducesTheTable)
{
    MidiMappingTable table;
    learn (table, ccExample);
    learn (table, noteExample);

    // Keys repeat every 128 iterations, since kind, channel and number all cycle with periods
    // dividing 128, so the 300 learns exercise relearning as well as adding.
    for (int i = 0; i < 300; ++i)
    {
        // A chord without cents carries none, as every writer in the program makes it.
        const auto v = (int8_t) (i % 49 - 24);
        const bool withCents = i % 3 == 0;
        // Cents span -50 to 50 only in mappings that have them. The rest keep every cent at 0, so
        // the round trip, whose text omits cents for them, reproduces them byte for byte.
        const auto c = withCents ? (int8_t) (i % 101 - 50) : (int8_t) 0;
        const auto edge = withCents ? (int8_t) 50 : (int8_t) 0;
        learn (table, MidiMapping { (uint8_t) (i % 2), (uint8_t) (1 + i % 16), (uint8_t) (i % 128), { v, (int8_t) -v, 0, 24 }, { (uint8_t) (i % 2), 0, 1, 0 }, { c, 0, (int8_t) -edge, edge }, (uint8_t) withCents });
    }

    const auto original = entriesOf (table);
    MidiMappingTable loaded;
    EXPECT_EQ (loaded.loadFromText (table.toText()), original.size());
    EXPECT_EQ (entriesOf (loaded), original);
    // Loading must reproduce both the entries and the exact text.
    EXPECT_EQ (loaded.toText(), table.toText());
}

// Note lines on channel 1 whose numbers repeat every 128 lines; each line's first interval, i %
// 25, marks which line it was.
std::string manyLines (int count)
{
    std::string text = "QELMAP v1\n";

    for (int i = 0; i < count; ++i)
        text += "note 1 " + std::to_string (i % 128) + " " + std::to_string (i % 25) + " 0 0 0 0 0 0 0\n";

    return text;
}

TEST (MidiMappingTable, loadKeepsAtMost4096Entries)
{
    MidiMappingTable table;
    EXPECT_EQ (table.loadFromText (manyLines (5000)), MidiMappingTable::maxLoadedEntries);

    const auto entries = entriesOf (table);
    ASSERT_EQ (entries.size(), MidiMappingTable::maxLoadedEntries);
    EXPECT_EQ (entries.back().number, 4095 % 128);
    EXPECT_EQ (entries.back().intervals[0], 4095 % 25);
}

TEST (MidiMappingTable, handleTriggerLearnsOnceThenLooksUp)
{
    MidiMappingTable table;
    const TriggerKey key { cc, 3, 20 };

    // Unarmed and unknown: nothing is stored, revision stays 0, and the default chord comes back.
    const auto unknown = table.handleTrigger (key, chord (7));
    EXPECT_FALSE (unknown.learned);
    EXPECT_FALSE (unknown.matched);
    EXPECT_TRUE (unknown.unhandled);
    EXPECT_EQ (unknown.preset, VoicePreset::defaultChord());
    EXPECT_EQ (table.revision, 0);

    table.learnArmed = true;
    // Armed: the chord passed in is stored, learnArmed clears itself and revision rises, yet the
    // returned preset is still the default.
    const auto learned = table.handleTrigger (key, chord (7));
    EXPECT_TRUE (learned.learned);
    EXPECT_FALSE (learned.matched);
    EXPECT_FALSE (learned.unhandled);
    EXPECT_EQ (learned.preset, VoicePreset::defaultChord());
    EXPECT_FALSE (table.learnArmed);
    EXPECT_EQ (table.revision, 1);

    // Once learned, the key returns the stored chord, not the one passed in.
    const auto recalled = table.handleTrigger (key, chord (-2));
    EXPECT_FALSE (recalled.learned);
    EXPECT_TRUE (recalled.matched);
    EXPECT_FALSE (recalled.unhandled);
    EXPECT_EQ (recalled.preset, chord (7));
    EXPECT_EQ (table.revision, 1);

    learn (table, noteExample);
    table.learnArmed = true;
    // Relearning an existing key replaces its entry in place, so there are still two entries and
    // revision reaches 3.
    table.handleTrigger (key, chord (-2));
    EXPECT_EQ (table.revision, 3);
    ASSERT_EQ (entriesOf (table).size(), 2u);
    EXPECT_EQ (entriesOf (table)[0].preset(), chord (-2));

    // Keys differ by channel, so channel 4 finds nothing.
    const auto otherChannel = table.handleTrigger ({ cc, 4, 20 }, chord (1));
    EXPECT_TRUE (otherChannel.unhandled);
    EXPECT_EQ (otherChannel.preset, VoicePreset::defaultChord());
}

TEST (MidiMappingTable, learningIntoAFullLoadedTableNeverReallocates)
{
    MidiMappingTable table;
    ASSERT_EQ (table.loadFromText (manyLines (MidiMappingTable::maxLoadedEntries)), MidiMappingTable::maxLoadedEntries);
    // After a full load, room for MidiMappingTable::capacity entries must already be reserved, so
    // the learns below must not allocate.
    const auto* data = table.entries.data();
    const auto capacity = table.entries.capacity();
    EXPECT_GE (capacity, MidiMappingTable::capacity);

    const int before = allocations;
    size_t learned = 0;

    for (uint8_t kind : { note, cc })
        for (uint8_t channel = 1; channel <= 16; ++channel)
            for (uint8_t number = 0; number < 128; ++number)
            {
                table.learnArmed = true;
                learned += table.handleTrigger ({ kind, channel, number }, chord (1)).learned ? 1 : 0;
            }

    EXPECT_EQ (allocations, before);
    EXPECT_EQ (learned, 2u * 16 * 128);
    // The loaded note keys on channel 1 already cover numbers 0 to 127, so the 128 note learns on
    // channel 1 replace entries instead of adding them: 4096 + 4096 - 128 = 8064 entries.
    EXPECT_EQ (table.entries.size(), MidiMappingTable::maxLoadedEntries + 2 * 16 * 128 - 128);
    EXPECT_EQ (table.entries.data(), data);
    EXPECT_EQ (table.entries.capacity(), capacity);
}

TEST (MidiMappingTable, eraseFirstAndClearKeepTheCapacityAndLeaveCountingToTheCaller)
{
    MidiMappingTable table;
    const auto otherChord = "cc 1 11 1 0 0 0 0 0 0 0";
    table.loadFromText ("QELMAP v1\n" + std::string (otherChord) + "\n" + noteExampleLine + "\n" + ccExampleLine + "\n");
    const auto* data = table.entries.data();
    const auto capacity = table.entries.capacity();
    const int revision = table.revision;
    // Watching starts after the load, so only the erase and clear calls are checked.
    watchedTable = &table;
    heapCallsUnderFlag = 0;
    const int before = allocations;

    // eraseFirst removes the earliest entry with the key, and later entries shift down.
    EXPECT_TRUE (table.eraseFirst (ccExample.key()));
    ASSERT_EQ (table.entries.size(), 2u);
    EXPECT_EQ (table.entries[0], noteExample);
    EXPECT_EQ (table.entries[1], ccExample); // the first of the two went
    // A missing key reports false and removes nothing.
    EXPECT_FALSE (table.eraseFirst ({ note, 2, 61 }));
    EXPECT_EQ (table.entries.size(), 2u);
    table.clear();
    EXPECT_TRUE (table.entries.empty());

    EXPECT_EQ (allocations, before);
    watchedTable = nullptr;
    EXPECT_EQ (heapCallsUnderFlag, 0);
    EXPECT_EQ (table.entries.data(), data);
    EXPECT_EQ (table.entries.capacity(), capacity);
    // Neither erase nor clear changes revision; counting the change is left to the caller.
    EXPECT_EQ (table.revision, revision);
}

TEST (MidiMappingTable, holdsOfTheFlagNeitherAllocateNorFree)
{
    MidiMappingTable table;
    // Watched from the start, so every operation that takes the flag is checked, including a load
    // that replaces a full table and copies into a vector that is being refilled.
    watchedTable = &table;
    heapCallsUnderFlag = 0;

    table.loadFromText (manyLines (MidiMappingTable::maxLoadedEntries));
    table.loadFromText (manyLines (MidiMappingTable::maxLoadedEntries));
    learn (table, ccExample);
    learn (table, noteExample);
    table.handleTrigger (ccExample.key(), chord (0));
    const auto text = table.toText();
    std::vector<MidiMapping> copy;
    table.copyEntries (copy);
    table.copyEntries (copy);

    watchedTable = nullptr;
    EXPECT_EQ (heapCallsUnderFlag, 0);
    // The second load replaces the first, so 4096 loaded entries plus the two learned ones remain;
    // the last trigger was unarmed and only looked up.
    EXPECT_EQ (copy.size(), MidiMappingTable::maxLoadedEntries + 2);
    EXPECT_EQ (text, manyLines (MidiMappingTable::maxLoadedEntries) + ccExampleLine + "\n" + noteExampleLine + "\n");
}
} // namespace
