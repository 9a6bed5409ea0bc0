#include "platform/LinkTarget.h"

namespace qel::platform
{

// Windows resolves its own links and junctions when a file is opened, and a player's shortcut is a
// file of its own: a path is used as it stands.
juce::File followLinks (const juce::File& file)
{
    return file;
}

} // namespace qel::platform
