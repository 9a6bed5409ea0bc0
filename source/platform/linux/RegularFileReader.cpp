#include "platform/RegularFileReader.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qel::platform
{

namespace
{
struct ScopedDescriptor
{
    explicit ScopedDescriptor (int d)
        : fd (d)
    {
    }

    ~ScopedDescriptor()
    {
        if (fd >= 0)
            ::close (fd);
    }

    const int fd;

    JUCE_DECLARE_NON_COPYABLE (ScopedDescriptor)
};

/** Appends the file's bytes up to its end, or until more than maxBytes are in; false on a read error. */
bool readAtMostOneMoreThan (int fd, size_t maxBytes, juce::MemoryBlock& data)
{
    char chunk[16384];

    while (data.getSize() <= maxBytes)
    {
        const auto n = ::read (fd, chunk, sizeof (chunk));
        if (n == 0)
            return true;

        if (n < 0)
        {
            if (errno == EINTR)
                continue;

            return false;
        }

        data.append (chunk, (size_t) n);
    }

    return true;
}
} // namespace

bool isRegularFile (const juce::File& file)
{
    struct stat info;
    return ::stat (file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode);
}

std::optional<juce::MemoryBlock> readRegularFile (const juce::File& file, size_t maxBytes)
{
    FileReadOutcome outcome;
    return readRegularFile (file, maxBytes, outcome);
}

std::optional<juce::MemoryBlock> readRegularFile (const juce::File& file, size_t maxBytes, FileReadOutcome& outcome)
{
    // Non-blocking, so opening a FIFO with no writer returns at once; it is refused below.
    const ScopedDescriptor in (::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (in.fd < 0)
    {
        // A socket, or a device without a driver, is no regular file either.
        outcome = errno == ENOENT ? FileReadOutcome::absent : errno == ENXIO ? FileReadOutcome::refused
                                                                             : FileReadOutcome::failed;
        return std::nullopt;
    }

    outcome = FileReadOutcome::failed;
    struct stat info;
    if (::fstat (in.fd, &info) != 0)
        return std::nullopt;

    outcome = FileReadOutcome::refused;
    if (! S_ISREG (info.st_mode) || (unsigned long long) info.st_size > maxBytes)
        return std::nullopt;

    // The file may have grown since fstat; reading stops soon after it passes the limit.
    juce::MemoryBlock data;
    if (! readAtMostOneMoreThan (in.fd, maxBytes, data))
    {
        outcome = FileReadOutcome::failed;
        return std::nullopt;
    }

    if (data.getSize() > maxBytes)
        return std::nullopt;

    outcome = FileReadOutcome::read;
    return data;
}

} // namespace qel::platform
