#include "platform/ReplaceFileContents.h"

#include "platform/LinkTarget.h"
#include "platform/OwnersRights.h"
#include "platform/linux/WriteAll.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace qel::platform
{

namespace
{
/** Who is to own a file: its user and group. */
struct Owner
{
    uid_t user;
    gid_t group;
};

/** The file to write, and the mode and owner of the one it replaces; a new file takes the usual
    mode, and is its creator's. */
struct Destination
{
    juce::File file;
    std::optional<mode_t> mode;
    std::optional<Owner> owner;
};

/** Where target's links lead when that is a regular file or nothing yet, so a link the player
    keeps stays a link. A link to anything else (a device, a FIFO, a folder) leads to nothing of
    ours, and the name itself is replaced. Nothing when the links cannot be followed. */
std::optional<Destination> destinationOf (const juce::File& target)
{
    const auto end = followLinks (target);
    if (end == juce::File())
        return std::nullopt;

    struct stat info;
    if (::stat (end.getFullPathName().toRawUTF8(), &info) != 0)
        return Destination { end, std::nullopt, std::nullopt };

    if (! S_ISREG (info.st_mode))
        return Destination { target, std::nullopt, std::nullopt };

    return Destination { end, info.st_mode & 07777, Owner { info.st_uid, info.st_gid } };
}

/** Root can give a file back to its owner and must, or the owner could no longer replace it. A
    normal user cannot give a file away, nor can root acting for one, and keeps a file of its own
    where that fails. */
bool takeOwner (int fd, const std::optional<Owner>& owner)
{
    return ! owner.has_value() || ::fchown (fd, owner->user, owner->group) == 0 || ! hasRootsFileRights();
}

/** Creates the file with the owner and mode, where given, and writes the bytes to it; true only
    once they are on the disk. The mode is set after the owner (a change of owner may clear mode
    bits) and before the file gets a byte, and so before it takes the old file's place: a file
    only its owner may read never has a moment readable by others. */
bool writeDurably (const juce::File& file, const Destination& destination, const void* data, size_t numBytes)
{
    const int fd = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;

    const auto& mode = destination.mode;
    const bool written = takeOwner (fd, destination.owner) && (! mode.has_value() || ::fchmod (fd, *mode) == 0)
                         && writeAll (fd, static_cast<const char*> (data), numBytes) && ::fsync (fd) == 0;
    return ::close (fd) == 0 && written;
}

/** A rename reaches the disk with the folder that holds the name. Some file systems cannot flush
    a folder; the new file is in place all the same. */
void flushFolder (const juce::File& folder)
{
    const int fd = ::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;

    ::fsync (fd);
    ::close (fd);
}

bool replaceWithRightsHeld (const juce::File& target, const void* data, size_t numBytes)
{
    const auto destination = destinationOf (target);
    if (! destination.has_value())
        return false;

    // In the folder of the file it replaces, as a rename cannot cross file systems. Deletes the
    // temporary file on every path where it was not renamed.
    const auto& file = destination->file;
    const juce::TemporaryFile temp (file, juce::TemporaryFile::useHiddenFile);

    if (! writeDurably (temp.getFile(), *destination, data, numBytes))
        return false;

    if (std::rename (temp.getFile().getFullPathName().toRawUTF8(), file.getFullPathName().toRawUTF8()) != 0)
        return false;

    flushFolder (file.getParentDirectory());
    return true;
}
} // namespace

bool replaceFileContents (const juce::File& target, const void* data, size_t numBytes)
{
    // Every step, the temporary file's removal included, with the rights of the tree's owner.
    const ScopedOwnersRights rights (target);
    return rights.isHeld() && replaceWithRightsHeld (target, data, numBytes);
}

} // namespace qel::platform
