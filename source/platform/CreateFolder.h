#pragma once

#include <juce_core/juce_core.h>

namespace qel::platform
{

/** Creates the folder, and any missing folder above it, through links as followLinks follows
    them: a link it may not follow is never written through. Run by root in another user's tree
    (see ScopedOwnersRights), every folder is made with that user's rights and is that user's, so
    a player's folders stay the player's after a run with the player's HOME. True when the folder
    exists afterwards. */
bool createFolder (const juce::File& folder);

} // namespace qel::platform
