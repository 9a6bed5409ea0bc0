#include "platform/UserFolders.h"

#include <windows.h>

#include <shlobj.h>

namespace qel::platform
{

namespace
{
/** The shell's folder for csidl, never created here; an empty File when the shell has none. The
    wide-character call keeps a user folder named beyond ASCII as it is. */
juce::File shellFolder (int csidl)
{
    WCHAR path[MAX_PATH + 1] = {};
    if (! SHGetSpecialFolderPathW (nullptr, path, csidl, FALSE) || path[0] == 0)
        return {};

    return juce::File (juce::String (path));
}
} // namespace

juce::File configFolder()
{
    // A child of an empty File would be a folder at the drive's root.
    const auto base = shellFolder (CSIDL_APPDATA);
    if (base == juce::File())
        return {};

    return base.getChildFile ("Qel");
}

juce::File musicFolder()
{
    return shellFolder (CSIDL_MYMUSIC);
}

// The framework puts properties files in the same roaming application-data folder.
juce::String settingsFolderName()
{
    return "Qel";
}

} // namespace qel::platform
