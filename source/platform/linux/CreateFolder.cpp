#include "platform/CreateFolder.h"

#include "platform/LinkTarget.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qel::platform
{

namespace
{
/** Gives the folder name in the open folder parentFd to that folder's owner; the name is opened
    without following a link, so no other file can be given away in its place. */
bool giveToOwnerOf (int parentFd, const struct stat& parent, const char* name)
{
    const int fd = ::openat (parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;

    const bool given = ::fchown (fd, parent.st_uid, parent.st_gid) == 0;
    return ::close (fd) == 0 && given;
}

/** Makes the folder at path, whose own folder exists and holds no link in its path. */
bool makeFolder (const juce::File& path)
{
    const int parentFd = ::open (path.getParentDirectory().getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parentFd < 0)
        return false;

    const auto name = path.getFileName();
    struct stat parent;
    bool made = ::fstat (parentFd, &parent) == 0 && ::mkdirat (parentFd, name.toRawUTF8(), 0777) == 0;

    // Only a folder made here is given away; one that appeared meanwhile is left as it is.
    if (made && ::geteuid() == 0 && parent.st_uid != 0)
        made = giveToOwnerOf (parentFd, parent, name.toRawUTF8());
    else if (! made && errno == EEXIST)
        made = path.isDirectory();

    ::close (parentFd);
    return made;
}
} // namespace

bool createFolder (const juce::File& folder)
{
    auto end = followLinks (folder);
    if (end == juce::File())
    {
        // A folder above is missing, or a link on the way may not be followed.
        const auto parent = folder.getParentDirectory();
        if (parent == folder || ! createFolder (parent))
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

} // namespace qel::platform
