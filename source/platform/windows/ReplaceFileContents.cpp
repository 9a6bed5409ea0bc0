#include "platform/ReplaceFileContents.h"

#include <windows.h>

#include <algorithm>

namespace qel::platform
{

namespace
{
/** Creates the file, which must not exist yet, and writes the bytes to it; true only once they
    are on the disk. */
bool writeDurably (const juce::File& file, const void* data, size_t numBytes)
{
    const auto handle = CreateFileW (file.getFullPathName().toWideCharPointer(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                     FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return false;

    auto* next = static_cast<const char*> (data);
    bool written = true;
    for (auto left = numBytes; written && left > 0;)
    {
        DWORD n = 0;
        written = WriteFile (handle, next, (DWORD) std::min<size_t> (left, 1 << 20), &n, nullptr) && n > 0;
        next += n;
        left -= n;
    }

    written = written && FlushFileBuffers (handle);
    return CloseHandle (handle) && written;
}

/** A read-only file is the player's to keep, and a folder or a device is no file of ours. */
bool mayReplace (const juce::File& target)
{
    const auto attributes = GetFileAttributesW (target.getFullPathName().toWideCharPointer());
    return attributes == INVALID_FILE_ATTRIBUTES
           || (attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) == 0;
}
} // namespace

// The move replaces the target in one step on the same volume, and returns only once it is on
// the disk. A file another program holds open without sharing its deletion cannot be replaced:
// the move fails and the file stays as it was.
bool replaceFileContents (const juce::File& target, const void* data, size_t numBytes)
{
    if (target == juce::File() || ! mayReplace (target))
        return false;

    // Beside the target, as a move across volumes would copy; deleted on every path where it was not moved.
    const juce::TemporaryFile temp (target, juce::TemporaryFile::useHiddenFile);

    if (! writeDurably (temp.getFile(), data, numBytes))
        return false;

    return MoveFileExW (temp.getFile().getFullPathName().toWideCharPointer(), target.getFullPathName().toWideCharPointer(),
                        MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
           != 0;
}

} // namespace qel::platform
