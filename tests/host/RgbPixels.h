#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace qel::test
{

/** Pixels as 0xRRGGBB values, row by row: what the screen shows, without alpha. */
struct RgbPixels
{
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> rgb;

    bool isEmpty() const { return rgb.empty(); }
    std::uint32_t at (int x, int y) const { return rgb[(size_t) (y * width + x)]; }

    /** A JUCE image's pixels, alpha dropped. */
    static RgbPixels of (const juce::Image& image);

    /** The colour most pixels have. */
    std::uint32_t mostCommonColour() const;

    /** How many different colours show. */
    size_t numColours() const;

    /** Where the part's top-left corner is when the part appears somewhere in these pixels, pixel
        for pixel; nothing when it does not appear. */
    std::optional<juce::Point<int>> find (const RgbPixels& part) const;

    /** The pixels of an area; empty when the area does not lie wholly within. */
    RgbPixels cropped (juce::Rectangle<int> area) const;
};

} // namespace qel::test
