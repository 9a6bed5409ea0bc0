#include "platform/OwnersRights.h"

namespace qel::platform
{

// A Windows program runs with its user's rights alone and writes in that user's folders: there is
// no other user's tree to act in, and nothing to switch.
ScopedOwnersRights::ScopedOwnersRights (const juce::File&)
{
}

ScopedOwnersRights::~ScopedOwnersRights() = default;

bool hasRootsFileRights()
{
    return false;
}

} // namespace qel::platform
