#include "platform/ReplaceFileContents.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace qel::platform
{

namespace
{
bool writeAll (int fd, const char* data, size_t numBytes)
{
    while (numBytes > 0)
    {
        const auto n = ::write (fd, data, numBytes);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;

        data += n;
        numBytes -= (size_t) n;
    }
    return true;
}

/** Creates the file and writes the bytes to it; true only once they are on the disk. */
bool writeDurably (const juce::File& file, const void* data, size_t numBytes)
{
    const int fd = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;

    const bool written = writeAll (fd, static_cast<const char*> (data), numBytes) && ::fsync (fd) == 0;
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
} // namespace

bool replaceFileContents (const juce::File& target, const void* data, size_t numBytes)
{
    // Deletes the temporary file on every path where it was not renamed.
    const juce::TemporaryFile temp (target, juce::TemporaryFile::useHiddenFile);

    if (! writeDurably (temp.getFile(), data, numBytes))
        return false;

    if (std::rename (temp.getFile().getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) != 0)
        return false;

    flushFolder (target.getParentDirectory());
    return true;
}

} // namespace qel::platform
