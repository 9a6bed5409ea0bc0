/*
 * Creates a file under a name not yet taken in a folder and returns a buffered stream on it, with
 * the folder tree owner's file rights held while the name is claimed. createNewFile tries name,
 * name(2), name(3) and so on. DescriptorOutputStream then owns the open descriptor: it buffers
 * small writes, passes large ones straight through, and closes the descriptor when destroyed.
 * removeNewFile deletes such a file under the same owner's rights.
 */
#include "platform/NewFile.h"

#include "platform/OwnersRights.h"
#include "platform/linux/WriteAll.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace qel::platform
{

namespace
{
/** Names tried before giving up: a folder with this many takes of one second is not a player's. */
constexpr int maxNamesTried = 1000;
constexpr size_t bufferBytes = 32768;

/** Writes to an open file it owns, through a buffer as the framework's file stream does. */
class DescriptorOutputStream final : public juce::OutputStream
{
public:
    explicit DescriptorOutputStream (int descriptor)
        : fd (descriptor)
    {
        buffer.reserve (bufferBytes);
    }

    ~DescriptorOutputStream() override
    {
        flushBuffer();
        ::close (fd);
    }

    void flush() override
    {
        // fsync runs only when all the buffered bytes reached the file.
        if (flushBuffer())
            ::fsync (fd);
    }

    juce::int64 getPosition() override { return position + (juce::int64) buffer.size(); }

    bool setPosition (juce::int64 newPosition) override
    {
        if (newPosition == getPosition())
            return true;

        if (! flushBuffer() || ::lseek (fd, (off_t) newPosition, SEEK_SET) < 0)
            return false;

        position = newPosition;
        return true;
    }

    bool write (const void* data, size_t numBytes) override
    {
        const auto* bytes = static_cast<const char*> (data);
        // For example, with 30000 bytes buffered, a write of 5000 flushes those 30000 first and
        // then buffers the 5000. A write of 40000 goes straight to the file once the buffer is
        // flushed.
        if (buffer.size() + numBytes > bufferBytes && ! flushBuffer())
            return false;

        if (numBytes < bufferBytes)
        {
            buffer.insert (buffer.end(), bytes, bytes + numBytes);
            return true;
        }

        if (! writeAll (fd, bytes, numBytes))
            return false;

        position += (juce::int64) numBytes;
        return true;
    }

private:
    bool flushBuffer()
    {
        const bool written = writeAll (fd, buffer.data(), buffer.size());
        position += (juce::int64) buffer.size();
        buffer.clear();
        return written;
    }

    const int fd;
    std::vector<char> buffer;
    juce::int64 position = 0;

    JUCE_DECLARE_NON_COPYABLE (DescriptorOutputStream)
};

juce::String nameWithNumber (const juce::String& name, int number, const juce::String& suffix)
{
    // Number 1 gives the bare name, so "take" with ".wav" yields take.wav, then take(2).wav,
    // take(3).wav.
    return number < 2 ? name + suffix : name + "(" + juce::String (number) + ")" + suffix;
}
} // namespace

NewFile createNewFile (const juce::File& folder, const juce::String& name, const juce::String& suffix)
{
    const ScopedOwnersRights rights (folder);
    if (! rights.isHeld())
        return {};

    for (int number = 1; number <= maxNamesTried; ++number)
    {
        const auto file = folder.getChildFile (nameWithNumber (name, number, suffix));
        // O_EXCL refuses any name that is there, a link that leads nowhere as well.
        const int fd = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd >= 0)
            return { file, std::make_unique<DescriptorOutputStream> (fd) };
        // Any error other than a taken name, such as a missing folder or no right to write there,
        // ends the search at once.
        if (errno != EEXIST)
            return {};
    }
    return {};
}

bool removeNewFile (const juce::File& file)
{
    const ScopedOwnersRights rights (file.getParentDirectory());
    return rights.isHeld() && ::unlink (file.getFullPathName().toRawUTF8()) == 0;
}

} // namespace qel::platform
