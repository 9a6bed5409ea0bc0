#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <sys/types.h>

namespace qel::platform
{

/** A user and group whose tree files lie in. */
struct TreeOwner
{
    uid_t user;
    gid_t group;
};

/** Whose tree file lies in: the owner and group of the first folder on the way to it, walked as
    followLinks walks it (file itself counts when it is a folder), that is not root's. Whoever
    owns that folder decides what lies below it, whatever names it holds later. Nothing when
    root owns every folder up to the file, or up to a name that is missing or may not be
    followed. */
std::optional<TreeOwner> ownerOfTree (const juce::File& file);

} // namespace qel::platform
