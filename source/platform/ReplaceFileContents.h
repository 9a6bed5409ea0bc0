#pragma once

#include <juce_core/juce_core.h>

namespace qel::platform
{

/** Writes the bytes to a hidden temporary file beside the target and replaces the target only
    after all of them reached the disk, so a full disk or a size limit never leaves a truncated
    file behind. False when anything failed; the old file is then untouched. */
bool replaceFileContents (const juce::File& target, const void* data, size_t numBytes);

} // namespace qel::platform
