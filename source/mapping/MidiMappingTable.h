#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qel
{

/** One chord: what a learned trigger recalls. */
struct VoicePreset
{
    int8_t intervals[4];
    uint8_t mutes[4];
    int8_t cents[4];
    uint8_t hasCents;

    /** All intervals 0, every voice muted, no cents. */
    static VoicePreset defaultChord();
};

/** What identifies a trigger: a note or a controller on one channel. */
struct TriggerKey
{
    uint8_t kind;
    uint8_t channel;
    uint8_t number;

    bool operator== (const TriggerKey& other) const
    {
        return kind == other.kind && channel == other.channel && number == other.number;
    }
};

/** One learned trigger and its chord. */
struct MidiMapping
{
    enum Kind : uint8_t
    {
        note = 0,
        controlChange = 1
    };

    uint8_t kind;
    uint8_t channel;
    uint8_t number;
    int8_t intervals[4];
    uint8_t mutes[4];
    int8_t cents[4];
    uint8_t hasCents;

    TriggerKey key() const { return { kind, channel, number }; }
    VoicePreset preset() const;
    void setPreset (const VoicePreset&);
};

static_assert (sizeof (VoicePreset) == 13);
static_assert (sizeof (MidiMapping) == 16);

struct TriggerResult
{
    bool learned = false;
    bool matched = false;
    bool unhandled = true;
    VoicePreset preset = VoicePreset::defaultChord();
};

/** The learned triggers, shared by the audio thread and the message thread.

    Every access to entries happens while holding busy (see ScopedBusy). Holds are kept
    short and allocation-free: entries has a fixed capacity reserved up front, and text is
    formatted or parsed outside the flag.
*/
struct MidiMappingTable
{
    /** Distinct keys: 2 kinds x 16 channels x 128 numbers. A loaded table keeps at most this many lines. */
    static constexpr size_t maxLoadedEntries = 4096;
    /** Loaded entries plus every distinct key that learning can add: learning never reallocates. */
    static constexpr size_t capacity = 2 * maxLoadedEntries;

    MidiMappingTable();

    std::vector<MidiMapping> entries;
    std::atomic<bool> learnArmed { false };
    std::atomic<int> revision { 0 };
    std::atomic<int> busy { 0 };

    void acquire() noexcept;
    void release() noexcept;

    struct ScopedBusy
    {
        explicit ScopedBusy (MidiMappingTable& t) noexcept
            : table (t)
        {
            table.acquire();
        }
        ~ScopedBusy() { table.release(); }
        MidiMappingTable& table;
    };

    /** The mappings text: "QELMAP v1", then one line per entry, line feeds only. */
    std::string toText();

    /** Replaces the table with the mappings in text; returns the new count, or 0 and leaves
        the table alone when text is not a mappings text. */
    size_t loadFromText (std::string_view text);

    /** Learns (when armed) or looks up one trigger. Audio thread; never allocates. */
    TriggerResult handleTrigger (TriggerKey key, const VoicePreset& current);

    /** Copies the entries under the flag into dest, whose capacity must be at least capacity. */
    void copyEntries (std::vector<MidiMapping>& dest);

    /** Erases the first entry with this key; false when there is none. Keeps the capacity, so
        learning afterwards still never reallocates. The caller counts the change. */
    bool eraseFirst (TriggerKey key) noexcept;

    /** Empties the table, keeping its capacity. The caller counts the change. */
    void clear() noexcept;
};

} // namespace qel
