#pragma once

#include <juce_core/juce_core.h>

namespace qel::platform
{

/** Writes the bytes to a hidden temporary file beside the target, flushes it to the disk, renames
    it over the target and then flushes the folder, so neither a full disk, a size limit nor a
    power cut leaves a truncated or empty file behind. False when the bytes could not be written
    and flushed or the rename failed; the old file is then untouched. */
bool replaceFileContents (const juce::File& target, const void* data, size_t numBytes);

} // namespace qel::platform
