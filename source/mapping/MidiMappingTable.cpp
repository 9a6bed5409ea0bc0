/*
 * Stores the learned MIDI triggers in one vector guarded by a spin flag, and converts them to and
 * from a line-based text form. handleTrigger runs on the audio thread and only finds, overwrites
 * or appends within the reserved capacity while holding the flag. toText copies the entries out
 * under the flag and formats them afterwards, while loadFromText parses into a fresh vector before
 * swapping it in. Learning and loading increment revision after the flag is released. A mapping's
 * chord fields sit at its end in VoicePreset's order, so preset and setPreset copy them as one
 * block of bytes.
 */
#include "mapping/MidiMappingTable.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdio>
#include <cstring>

namespace qel
{

// preset and setPreset use memcpy across this layout, so reordering either struct's fields breaks
// both.
static_assert (offsetof (MidiMapping, intervals) + sizeof (VoicePreset) == sizeof (MidiMapping),
               "the chord is the last 13 bytes of a mapping");

VoicePreset VoicePreset::defaultChord()
{
    return { { 0, 0, 0, 0 }, { 1, 1, 1, 1 }, { 0, 0, 0, 0 }, 0 };
}

VoicePreset MidiMapping::preset() const
{
    VoicePreset p;
    std::memcpy (&p, intervals, sizeof (VoicePreset));
    return p;
}

void MidiMapping::setPreset (const VoicePreset& p)
{
    std::memcpy (intervals, &p, sizeof (VoicePreset));
}

namespace
{
constexpr char header[] = "QELMAP v1";
// Excludes the terminating null, so the header comparison covers only the nine visible characters.
constexpr size_t headerLength = sizeof (header) - 1;
constexpr int maxWordLength = 7;
constexpr int maxNumbers = 14;

/** Reads one mappings line: a kind word of up to seven non-blank characters, then up to
    fourteen decimal integers. Numbers too large for an int saturate, so clamping a huge
    value gives the nearest bound rather than a wrapped one.
*/
class LineScanner
{
public:
    explicit LineScanner (std::string_view line)
        : text (line.substr (0, line.find ('\0')))
    {
    }

    /** Returns the number of fields read: the word plus every number, or 0 for a blank line. */
    int scan (char (&word)[maxWordLength + 1], int (&numbers)[maxNumbers])
    {
        skipBlanks();

        int length = 0;

        // A longer word is cut at seven characters and the rest stays in the text. For example,
        // "controller" leaves "ler", which readNumber rejects, so scan returns 1 and the line is
        // dropped.
        while (length < maxWordLength && pos < text.size() && ! isBlank (text[pos]))
            word[length++] = text[pos++];

        word[length] = 0;

        if (length == 0)
            return 0;

        int fields = 1;

        while (fields <= maxNumbers && readNumber (numbers[fields - 1]))
            ++fields;

        return fields;
    }

private:
    static bool isBlank (char c)
    {
        return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
    }

    static bool isDigit (char c) { return c >= '0' && c <= '9'; }

    void skipBlanks()
    {
        while (pos < text.size() && isBlank (text[pos]))
            ++pos;
    }

    bool readNumber (int& result)
    {
        skipBlanks();

        const bool negative = pos < text.size() && text[pos] == '-';

        if (pos < text.size() && (text[pos] == '-' || text[pos] == '+'))
            ++pos;

        if (pos >= text.size() || ! isDigit (text[pos]))
            return false;

        // The cap is INT_MAX + 1 so that "-2147483648" reads exactly INT_MIN, while any larger
        // magnitude stops growing instead of overflowing.
        constexpr long long cap = (long long) INT_MAX + 1;
        long long value = 0;

        for (; pos < text.size() && isDigit (text[pos]); ++pos)
            value = std::min (value * 10 + (text[pos] - '0'), cap);

        // For example, "-99999999999" saturates at INT_MAX + 1, is negated and clamps to INT_MIN,
        // and clampToInt8 later brings an interval like this to -24.
        result = (int) std::clamp (negative ? -value : value, (long long) INT_MIN, (long long) INT_MAX);
        return true;
    }

    std::string_view text;
    size_t pos = 0;
};

int8_t clampToInt8 (int value, int lo, int hi) { return (int8_t) std::clamp (value, lo, hi); }

/** The mapping a line describes, or false when the line is not a mapping. */
bool parseLine (std::string_view line, MidiMapping& m)
{
    char word[maxWordLength + 1];
    int n[maxNumbers] = {};
    const int fields = LineScanner (line).scan (word, n);

    // Eleven fields are the word plus channel, number, four intervals and four mutes, and fifteen
    // add four cents. Any other count, including a short or partly numeric line, is not a mapping.
    if (fields != 11 && fields != 15)
        return false;

    // Any word other than "note" becomes a control change.
    m.kind = std::strcmp (word, "note") == 0 ? MidiMapping::note : MidiMapping::controlChange;
    m.channel = (uint8_t) std::clamp (n[0], 1, 16);
    m.number = (uint8_t) std::clamp (n[1], 0, 127);

    for (int v = 0; v < 4; ++v)
    {
        m.intervals[v] = clampToInt8 (n[2 + v], -24, 24);
        m.mutes[v] = n[6 + v] != 0 ? 1 : 0;
        m.cents[v] = fields == 15 ? clampToInt8 (n[10 + v], -50, 50) : 0;
    }

    m.hasCents = fields == 15 ? 1 : 0;
    return true;
}

/** Every mapping line after the header line, up to the load limit. */
std::vector<MidiMapping> parseMappings (std::string_view text)
{
    std::vector<MidiMapping> parsed;
    parsed.reserve (MidiMappingTable::capacity);

    // Starting at the first line feed skips the header line, so text without a line feed yields no
    // mappings.
    auto lineStart = text.find ('\n');

    while (lineStart != std::string_view::npos && parsed.size() < MidiMappingTable::maxLoadedEntries)
    {
        ++lineStart;
        const auto lineEnd = text.find ('\n', lineStart);
        MidiMapping m;

        // On the last line lineEnd is npos, so substr takes the rest of the text.
        if (parseLine (text.substr (lineStart, lineEnd - lineStart), m))
            parsed.push_back (m);

        lineStart = lineEnd;
    }

    return parsed;
}

void appendLine (std::string& text, const MidiMapping& m)
{
    char line[160];
    std::snprintf (line, sizeof (line), "%s %d %d %d %d %d %d %d %d %d %d",
                   m.kind == MidiMapping::note ? "note" : "cc",
                   (int) m.channel, (int) m.number,
                   (int) m.intervals[0], (int) m.intervals[1], (int) m.intervals[2], (int) m.intervals[3],
                   m.mutes[0] != 0 ? 1 : 0, m.mutes[1] != 0 ? 1 : 0, m.mutes[2] != 0 ? 1 : 0, m.mutes[3] != 0 ? 1 : 0);
    text += line;

    if (m.hasCents != 0)
    {
        char cents[48];
        std::snprintf (cents, sizeof (cents), " %d %d %d %d",
                       (int) m.cents[0], (int) m.cents[1], (int) m.cents[2], (int) m.cents[3]);
        text += cents;
    }

    text += '\n';
}
} // namespace

MidiMappingTable::MidiMappingTable()
{
    entries.reserve (capacity);
}

void MidiMappingTable::acquire() noexcept
{
    // Spins until this thread swaps 0 to 1. The acquire pairs with release's store, so entries
    // written by the previous holder are visible.
    while (busy.exchange (1, std::memory_order_acquire) != 0)
    {
    }
}

void MidiMappingTable::release() noexcept
{
    busy.store (0, std::memory_order_release);
}

std::string MidiMappingTable::toText()
{
    std::vector<MidiMapping> copy;
    copyEntries (copy);

    std::string text (header);
    text += '\n';

    for (const auto& m : copy)
        appendLine (text, m);

    return text;
}

size_t MidiMappingTable::loadFromText (std::string_view text)
{
    if (text.substr (0, headerLength) != header)
        return 0;

    // parsed carries the full capacity, so learning after a load never reallocates either.
    // The old entries come back in parsed and are freed after the flag is released.
    auto parsed = parseMappings (text);
    size_t count = 0;

    {
        ScopedBusy hold (*this);
        entries.swap (parsed);
        count = entries.size();
    }

    revision.fetch_add (1);
    return count;
}

TriggerResult MidiMappingTable::handleTrigger (TriggerKey key, const VoicePreset& current)
{
    TriggerResult result;
    // The arm is consumed even when nothing can be learned, so one arming applies to only the next
    // trigger.
    const bool learning = learnArmed.exchange (false);
    bool changed = false;

    {
        ScopedBusy hold (*this);
        auto found = std::find_if (entries.begin(), entries.end(),
                                   [key] (const MidiMapping& m)
                                   { return m.key() == key; });

        if (learning && found != entries.end())
        {
            found->setPreset (current);
            changed = true;
        }
        else if (learning && entries.size() < entries.capacity()) // appending never reallocates
        {
            MidiMapping m { key.kind, key.channel, key.number, {}, {}, {}, 0 };
            m.setPreset (current);
            entries.push_back (m);
            changed = true;
        }
        else if (! learning && found != entries.end())
        {
            result.matched = true;
            result.preset = found->preset();
        }
    }

    if (changed)
    {
        result.learned = true;
        revision.fetch_add (1);
    }

    // Learning with a full table, or a lookup that finds no entry, leaves both flags false and so
    // reports the trigger as unhandled.
    result.unhandled = ! (result.learned || result.matched);
    return result;
}

void MidiMappingTable::copyEntries (std::vector<MidiMapping>& dest)
{
    // Reserving before taking the flag keeps assign from allocating while other threads spin.
    dest.reserve (capacity);

    ScopedBusy hold (*this);
    dest.assign (entries.begin(), entries.end());
}

bool MidiMappingTable::eraseFirst (TriggerKey key) noexcept
{
    ScopedBusy hold (*this);
    const auto found = std::find_if (entries.begin(), entries.end(),
                                     [key] (const MidiMapping& m)
                                     { return m.key() == key; });

    if (found == entries.end())
        return false;

    // vector::erase keeps the capacity and shifts later entries down, so their order is preserved.
    entries.erase (found);
    return true;
}

void MidiMappingTable::clear() noexcept
{
    ScopedBusy hold (*this);
    entries.clear();
}

} // namespace qel
