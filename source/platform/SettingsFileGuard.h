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
    name is taken), so the program starts with defaults; the file is never deleted. Behind a
    symbolic link, the regular file it leads to is moved within its own folder and the link stays;
    behind a folder link another user made (see followLinks), nothing is moved. Run by root in
    another user's tree, the file is found and moved with that user's rights (see
    ScopedOwnersRights).
    A file that cannot be read now (permissions, an I/O error) says nothing about its content and
    is left where it is. Call it before the framework opens the file. True when the program may read and
    write the file; false when it could not be read, or an unsafe file could not be moved: the
    program then runs on defaults and must not write over it. */
bool setAsideUnsafeSettingsFile (const juce::File& file);

} // namespace qel::platform
