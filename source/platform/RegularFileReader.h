#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace qel::platform
{

/** The whole content of file, read only when it is a regular file (after following links) of at
    most maxBytes; nothing otherwise. Never blocks on a FIFO or a device and never reads more than
    maxBytes + 1 bytes, however large the file grows meanwhile. */
std::optional<juce::MemoryBlock> readRegularFile (const juce::File& file, size_t maxBytes);

} // namespace qel::platform
