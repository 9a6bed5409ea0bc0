#include "platform/CreateFolder.h"

#include "platform/LinkTarget.h"
#include "platform/OwnersRights.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace qel::platform
{

namespace
{
/** Makes the folder at path, whose own folder exists and holds no link in its path. */
bool makeFolder (const juce::File& path)
{
    if (::mkdir (path.getFullPathName().toRawUTF8(), 0777) == 0)
        return true;

    // Another program, or thread, may have made it meanwhile.
    return errno == EEXIST && path.isDirectory();
}

bool createWithRightsHeld (const juce::File& folder)
{
    auto end = followLinks (folder);
    if (end == juce::File())
    {
        // A folder above is missing, or a link on the way may not be followed.
        const auto parent = folder.getParentDirectory();
        if (parent == folder || ! createWithRightsHeld (parent))
            return false;

        end = followLinks (folder);
        if (end == juce::File())
            return false;
    }

    struct stat info;
    if (::stat (end.getFullPathName().toRawUTF8(), &info) == 0)
        return S_ISDIR (info.st_mode);

    return makeFolder (end);
}
} // namespace

bool createFolder (const juce::File& folder)
{
    // Every folder made, the ones above included, with the rights of the tree's owner.
    const ScopedOwnersRights rights (folder);
    return rights.isHeld() && createWithRightsHeld (folder);
}

} // namespace qel::platform
