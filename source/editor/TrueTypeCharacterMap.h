#pragma once

#include <juce_core/juce_core.h>

namespace qel::ui
{

/** True when the TrueType font in the given bytes maps the character to a glyph of its own (its
    Unicode 'cmap' table, format 4 or 12); false for anything it lacks or can't be read. */
bool trueTypeHasCharacter (const void* fontData, size_t numBytes, juce::juce_wchar character);

} // namespace qel::ui
