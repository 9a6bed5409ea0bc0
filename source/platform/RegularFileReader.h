#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace qel::platform
{

/** The whole content of file, read only when it is a regular file (after following links) of at
    most maxBytes; nothing otherwise. Never blocks on a FIFO or a device and never reads more than
    maxBytes + 1 bytes, however large the file grows meanwhile. */
std::optional<juce::MemoryBlock> readRegularFile (const juce::File& file, size_t maxBytes);

/** True when file is, after following links, a regular file: no folder, device, FIFO or socket. */
bool isRegularFile (const juce::File& file);

/** Whether readRegularFile read the file, and if not, why. */
enum class FileReadOutcome
{
    read,
    absent,  // there is no such file
    refused, // not a regular file, or larger than maxBytes: its content is not what was asked for
    failed   // it could not be opened or read (permissions, an I/O error): nothing is known of its content
};

/** readRegularFile, saying why nothing was read. */
std::optional<juce::MemoryBlock> readRegularFile (const juce::File& file, size_t maxBytes, FileReadOutcome& outcome);

} // namespace qel::platform
