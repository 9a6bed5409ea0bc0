#include "platform/UserFolders.h"

namespace qel::platform
{

// JUCE's lookups use the system's folders on every platform: the roaming application-data
// folder and My Music on Windows, ~/.config and the XDG music folder on Linux.

juce::File configFolder()
{
    const auto base = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);

    // A child of an empty File would be a folder at the file-system root.
    if (base == juce::File())
        return {};

    return base.getChildFile ("Qel");
}

juce::File musicFolder()
{
    return juce::File::getSpecialLocation (juce::File::userMusicDirectory);
}

} // namespace qel::platform
