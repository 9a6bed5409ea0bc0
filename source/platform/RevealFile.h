#pragma once

#include <juce_core/juce_core.h>

namespace qel::platform
{

/** Shows file in the system's file manager, selected where the file manager supports it, else
    opens its folder, never both. Returns at once: the programs run apart from this process, and
    no shell ever parses the file's name. False when nothing could be started. */
bool revealFile (const juce::File& file);

/** The file's "file://" address with every byte outside letters, digits and "-._~/" percent-encoded. */
juce::String fileUri (const juce::File& file);

} // namespace qel::platform
