/*
 * Turns JUCE images into plain 0xRRGGBB arrays and compares them. A colour histogram built by
 * countsOf backs both the colour statistics and find, which locates a cropped part inside a larger
 * capture. of, at, cropped and matchesAt all use the same row-major layout, indexed y * width + x,
 * so width and height must match the size of rgb.
 */
#include "RgbPixels.h"

#include <algorithm>
#include <unordered_map>

namespace qel::test
{
namespace
{
// Maps each colour to the number of pixels that have it; an empty image gives an empty map.
std::unordered_map<std::uint32_t, int> countsOf (const RgbPixels& pixels)
{
    std::unordered_map<std::uint32_t, int> counts;
    for (auto p : pixels.rgb)
        ++counts[p];
    return counts;
}

bool matchesAt (const RgbPixels& image, const RgbPixels& part, int left, int top)
{
    // A placement that would run past any edge cannot match, and rejecting it keeps at() inside
    // rgb.
    if (left < 0 || top < 0 || left + part.width > image.width || top + part.height > image.height)
        return false;
    for (int y = 0; y < part.height; ++y)
        for (int x = 0; x < part.width; ++x)
            if (image.at (left + x, top + y) != part.at (x, y))
                return false;
    return true;
}
} // namespace

RgbPixels RgbPixels::of (const juce::Image& image)
{
    RgbPixels pixels;
    // An invalid image yields 0x0 with no pixels, which isEmpty reports.
    if (! image.isValid())
        return pixels;

    pixels.width = image.getWidth();
    pixels.height = image.getHeight();
    pixels.rgb.resize ((size_t) (pixels.width * pixels.height));
    const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
    // Alpha is masked off with 0xffffff so these values compare equal to the X11 captures, which
    // are masked the same way.
    for (int y = 0; y < pixels.height; ++y)
        for (int x = 0; x < pixels.width; ++x)
            pixels.rgb[(size_t) (y * pixels.width + x)] = data.getPixelColour (x, y).getARGB() & 0xffffffu;
    return pixels;
}

std::uint32_t RgbPixels::mostCommonColour() const
{
    const auto counts = countsOf (*this);
    // On a tie, whichever maximum comes first in the map's unspecified order wins.
    const auto most = std::max_element (counts.begin(), counts.end(), [] (const auto& a, const auto& b)
                                        { return a.second < b.second; });
    // With no pixels the map is empty and the result is 0.
    return most == counts.end() ? 0 : most->first;
}

size_t RgbPixels::numColours() const
{
    return countsOf (*this).size();
}

std::optional<juce::Point<int>> RgbPixels::find (const RgbPixels& part) const
{
    if (part.isEmpty() || isEmpty())
        return {};

    // Anchor the search on the part's pixel whose colour is rarest here: only the few places that
    // have that colour need a full comparison.
    const auto counts = countsOf (*this);
    int anchorX = 0, anchorY = 0, fewest = -1;
    for (int y = 0; y < part.height; ++y)
        for (int x = 0; x < part.width; ++x)
        {
            const auto found = counts.find (part.at (x, y));
            // A part colour that is absent here means the part cannot appear, so the search ends
            // without a scan.
            if (found == counts.end())
                return {};
            if (fewest < 0 || found->second < fewest)
            {
                fewest = found->second;
                anchorX = x;
                anchorY = y;
            }
        }

    const auto anchor = part.at (anchorX, anchorY);
    // Anchor positions are scanned row by row, so the topmost, then leftmost, occurrence is
    // returned. Example: if the anchor colour occurs at 3 pixels, only 3 full comparisons run.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (at (x, y) == anchor && matchesAt (*this, part, x - anchorX, y - anchorY))
                return juce::Point<int> (x - anchorX, y - anchorY);
    return {};
}

RgbPixels RgbPixels::cropped (juce::Rectangle<int> area) const
{
    RgbPixels part;
    // Example: area (10, 5, 4, 3) inside a 100x50 image gives a 4x3 part of 12 pixels, copied row
    // by row.
    if (area.isEmpty() || ! juce::Rectangle<int> (width, height).contains (area))
        return part;

    part.width = area.getWidth();
    part.height = area.getHeight();
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            part.rgb.push_back (at (x, y));
    return part;
}

} // namespace qel::test
