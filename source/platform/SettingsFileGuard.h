#pragma once

#include <juce_core/juce_core.h>

namespace qel::platform
{

/** True when bytes are a settings file that the framework's properties-file reader reads safely
    and that can be written back: XML the guard accepts with the root "PROPERTIES", every stored
    value also safe to read as XML (the framework parses each one again). */
bool isSafeSettingsText (const juce::MemoryBlock& bytes);

/** Moves a settings file that is not a regular file, is implausibly large or fails
    isSafeSettingsText out of the way, to a sibling named after it with ".bad" (numbered when that
    name is taken), so the program starts with defaults; the file is never deleted. Call it before
    the framework opens the file. Returns false only when an unsafe file could not be moved. */
bool setAsideUnsafeSettingsFile (const juce::File& file);

} // namespace qel::platform
