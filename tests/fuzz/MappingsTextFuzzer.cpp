// Loads arbitrary bytes as a mappings text, checks every loaded entry is within the ranges
// the program writes, and checks that the table's own text loads back to the same table.

#include "mapping/MidiMappingTable.h"

#include <cstdlib>
#include <cstring>

namespace
{
void check (bool condition)
{
    if (! condition)
        std::abort();
}

bool inRange (const qel::MidiMapping& m)
{
    bool ok = m.kind <= 1 && m.channel >= 1 && m.channel <= 16 && m.number <= 127 && m.hasCents <= 1;

    for (int v = 0; v < 4; ++v)
        ok = ok && m.intervals[v] >= -24 && m.intervals[v] <= 24 && m.mutes[v] <= 1
             && m.cents[v] >= -50 && m.cents[v] <= 50 && (m.hasCents == 1 || m.cents[v] == 0);

    return ok;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    qel::MidiMappingTable table;
    const auto count = table.loadFromText ({ reinterpret_cast<const char*> (data), size });
    std::vector<qel::MidiMapping> entries;
    table.copyEntries (entries);

    check (count == entries.size() && count <= qel::MidiMappingTable::maxLoadedEntries);

    for (const auto& m : entries)
        check (inRange (m));

    const auto text = table.toText();
    qel::MidiMappingTable reloaded;
    check (reloaded.loadFromText (text) == count);

    std::vector<qel::MidiMapping> reloadedEntries;
    reloaded.copyEntries (reloadedEntries);
    check (reloadedEntries.size() == count
           && std::memcmp (reloadedEntries.data(), entries.data(), count * sizeof (qel::MidiMapping)) == 0);
    check (reloaded.toText() == text);
    return 0;
}
