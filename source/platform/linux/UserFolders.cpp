#include "platform/UserFolders.h"

namespace qel::platform
{

// The framework's lookups: ~/.config and the XDG music folder.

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

// Relative, so the framework puts it under HOME; an absolute "~/.config/Qel" would make the
// all-users file the same file as the user's.
juce::String settingsFolderName()
{
    return ".config/Qel";
}

} // namespace qel::platform
