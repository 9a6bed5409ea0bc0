#pragma once

#include <juce_core/juce_core.h>

namespace qel::platform
{

/** Where file's name finally leads through any chain of symbolic links, with every folder on the
    way resolved as the system resolves it: a link's relative target counts from the link's own
    folder. The name itself when it is no link; for a link that leads nowhere yet, the path it
    names, where the file is to be created. Nothing when a folder on the way is missing, a link
    cannot be read, a link belongs to another user (root's own links excepted) or the chain loops. */
juce::File followLinks (const juce::File& file);

} // namespace qel::platform
