/*
 * Answers whether a TrueType font held in memory maps one character to a real glyph, by reading
 * the font's bytes directly. Bytes bounds-checks every big-endian read and returns nullopt past
 * the end, so each step gives up on a short or damaged font. findTable locates the cmap table, and
 * trueTypeHasCharacter takes the first Unicode subtables of format 12 and format 4 from its
 * encoding records. The matching format search then decides, and glyph index 0, the missing glyph,
 * counts as absent.
 */
#include "editor/TrueTypeCharacterMap.h"

#include <optional>

namespace qel::ui
{
namespace
{
/** Big-endian reads that fail instead of reading past the end. */
struct Bytes
{
    const juce::uint8* data;
    size_t size;

    std::optional<juce::uint32> read (size_t offset, int width) const
    {
        // The check is written as width > size - offset, not offset + width > size, so a huge
        // offset cannot wrap around and pass.
        if (offset > size || (size_t) width > size - offset)
            return std::nullopt;

        juce::uint32 value = 0;
        for (int i = 0; i < width; ++i)
            value = (value << 8) | data[offset + (size_t) i];
        return value;
    }

    std::optional<juce::uint32> u16 (size_t offset) const { return read (offset, 2); }
    std::optional<juce::uint32> u32 (size_t offset) const { return read (offset, 4); }
};

std::optional<size_t> findTable (const Bytes& font, juce::uint32 tag)
{
    const auto numTables = font.u16 (4);
    for (juce::uint32 i = 0; numTables && i < *numTables; ++i)
    {
        // Table records start after the 12-byte header and are 16 bytes each: tag, checksum,
        // offset, length.
        const size_t record = 12 + 16 * (size_t) i;
        if (font.u32 (record) == tag)
            if (const auto offset = font.u32 (record + 8))
                return (size_t) *offset;
    }
    return std::nullopt;
}

bool format4HasCharacter (const Bytes& font, size_t table, juce::uint32 c)
{
    const auto segCountX2 = font.u16 (table + 6);
    if (! segCountX2 || c > 0xffff)
        return false;

    const size_t ends = table + 14;
    // The extra 2 skips the reserved pad after the end codes, and each array holds segCountX2
    // bytes.
    const size_t starts = ends + *segCountX2 + 2;
    const size_t deltas = starts + *segCountX2;
    const size_t rangeOffsets = deltas + *segCountX2;

    for (size_t seg = 0; seg < *segCountX2; seg += 2)
    {
        const auto end = font.u16 (ends + seg);
        if (! end || *end < c)
            continue;

        const auto start = font.u16 (starts + seg);
        const auto delta = font.u16 (deltas + seg);
        const auto rangeOffset = font.u16 (rangeOffsets + seg);
        // Segment ends ascend, so the first segment ending at or after c is the only candidate,
        // and c below its start means no segment covers c.
        if (! start || ! delta || ! rangeOffset || c < *start)
            return false;

        if (*rangeOffset == 0)
            return ((c + *delta) & 0xffff) != 0;

        // idRangeOffset counts bytes from its own slot, so the glyph sits that far past
        // rangeOffsets + seg, plus two bytes for each code past start.
        const auto glyph = font.u16 (rangeOffsets + seg + *rangeOffset + 2 * (size_t) (c - *start));
        return glyph && *glyph != 0 && ((*glyph + *delta) & 0xffff) != 0;
    }
    return false;
}

bool format12HasCharacter (const Bytes& font, size_t table, juce::uint32 c)
{
    const auto numGroups = font.u32 (table + 12);
    for (juce::uint32 i = 0; numGroups && i < *numGroups; ++i)
    {
        const size_t group = table + 16 + 12 * (size_t) i;
        const auto start = font.u32 (group), end = font.u32 (group + 4), glyph = font.u32 (group + 8);
        if (! start || ! end || ! glyph)
            return false;
        if (c >= *start && c <= *end)
            return *glyph + (c - *start) != 0;
    }
    return false;
}
} // namespace

bool trueTypeHasCharacter (const void* fontData, size_t numBytes, juce::juce_wchar character)
{
    const Bytes font { static_cast<const juce::uint8*> (fontData), numBytes };
    const auto cmap = findTable (font, 0x636d6170); // 'cmap'
    if (! cmap)
        return false;

    // Prefer the full Unicode map (format 12) and fall back to the basic plane's (format 4).
    std::optional<size_t> format4, format12;
    const auto numEncodings = font.u16 (*cmap + 2);
    for (juce::uint32 i = 0; numEncodings && i < *numEncodings; ++i)
    {
        const size_t record = *cmap + 4 + 8 * (size_t) i;
        const auto platform = font.u16 (record), encoding = font.u16 (record + 2), offset = font.u32 (record + 4);
        if (! platform || ! encoding || ! offset)
            break;

        const bool unicode = *platform == 0 || (*platform == 3 && (*encoding == 1 || *encoding == 10));
        const auto format = font.u16 (*cmap + *offset);
        if (unicode && format == 4u && ! format4)
            format4 = *cmap + *offset;
        if (unicode && format == 12u && ! format12)
            format12 = *cmap + *offset;
    }

    const auto c = (juce::uint32) character;
    if (format12)
        return format12HasCharacter (font, *format12, c);
    return format4 && format4HasCharacter (font, *format4, c);
}

} // namespace qel::ui
