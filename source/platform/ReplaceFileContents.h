#pragma once

#include <juce_core/juce_core.h>

namespace qel::platform
{

/** Writes the bytes to a hidden temporary file beside the target, flushes it to the disk, renames
    it over the target and then flushes the folder, so neither a full disk, a size limit nor a
    power cut leaves a truncated or empty file behind. False when the bytes could not be written
    and flushed or the rename failed; the old file is then untouched.

    A target that is a symbolic link stays one: the regular file its links lead to is replaced, in
    that file's own folder, and a link that leads nowhere yet gets its file created. Run by root
    in another user's tree, every step runs with that user's rights (see ScopedOwnersRights). A
    replaced file keeps its mode, owner and group (a normal user, or root acting for one, who
    cannot give a file away, keeps a file of its own); a new one gets 0666 less the umask and is
    its creator's: root's in root's tree, the tree owner's in another's. A link to anything but
    a regular file is replaced itself, and a link chain that cannot be followed (a loop, a
    missing folder, a link of another user's anywhere on the way) is a failure. */
bool replaceFileContents (const juce::File& target, const void* data, size_t numBytes);

} // namespace qel::platform
