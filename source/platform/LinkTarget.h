#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <sys/types.h>

namespace qel::platform
{

/** Where file's name finally leads through any chain of symbolic links, resolved name by name as
    the system resolves it: a link's relative target counts from the folder the link lies in, and
    ".." leaves the folder a link led into. The name itself when it holds no link; for a name
    that leads nowhere yet, the path it leads to, where the file is to be created. Nothing when
    a folder on the way is missing, a link cannot be read, a link anywhere on the way (a folder's
    as well as the file's) belongs to another user (root's own links excepted), or more than 40
    links are met (a loop). */
juce::File followLinks (const juce::File& file);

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
