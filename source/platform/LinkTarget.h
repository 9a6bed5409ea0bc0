#pragma once

#include <juce_core/juce_core.h>

namespace qel::platform
{

/** Where file's name finally leads through any chain of symbolic links, resolved name by name as
    the system resolves it: a link's relative target counts from the folder the link lies in, and
    ".." leaves the folder a link led into. The name itself when it holds no link; for a name
    that leads nowhere yet, the path it leads to, where the file is to be created. Nothing when
    a folder on the way is missing, a link cannot be read, a link anywhere on the way (a folder's
    as well as the file's) belongs to another user (root's own links excepted), or more than 40
    links are met (a loop). On Windows, which resolves its own links and junctions as a file is
    opened, the name itself. */
juce::File followLinks (const juce::File& file);

} // namespace qel::platform
