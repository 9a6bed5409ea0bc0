#include "platform/RegularFileReader.h"

#include <windows.h>

namespace qel::platform
{

namespace
{
struct ScopedHandle
{
    explicit ScopedHandle (HANDLE h)
        : handle (h)
    {
    }

    ~ScopedHandle()
    {
        if (handle != INVALID_HANDLE_VALUE)
            CloseHandle (handle);
    }

    const HANDLE handle;

    JUCE_DECLARE_NON_COPYABLE (ScopedHandle)
};

FileReadOutcome outcomeOfError (DWORD error)
{
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? FileReadOutcome::absent
                                                                           : FileReadOutcome::failed;
}

bool isFolderOrDevice (DWORD attributes)
{
    return (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) != 0;
}

/** Appends the file's bytes up to its end, or until more than maxBytes are in; false on a read error. */
bool readAtMostOneMoreThan (HANDLE file, size_t maxBytes, juce::MemoryBlock& data)
{
    char chunk[16384];

    while (data.getSize() <= maxBytes)
    {
        DWORD n = 0;
        if (! ReadFile (file, chunk, sizeof (chunk), &n, nullptr))
            return false;

        if (n == 0)
            return true;

        data.append (chunk, n);
    }

    return true;
}
} // namespace

bool isRegularFile (const juce::File& file)
{
    const auto attributes = GetFileAttributesW (file.getFullPathName().toWideCharPointer());
    return attributes != INVALID_FILE_ATTRIBUTES && ! isFolderOrDevice (attributes);
}

std::optional<juce::MemoryBlock> readRegularFile (const juce::File& file, size_t maxBytes)
{
    FileReadOutcome outcome;
    return readRegularFile (file, maxBytes, outcome);
}

std::optional<juce::MemoryBlock> readRegularFile (const juce::File& file, size_t maxBytes, FileReadOutcome& outcome)
{
    // Others may go on writing, renaming or deleting the file while it is read here. A folder
    // opens too (backup semantics), and is refused below with every other kind of file.
    const ScopedHandle in (CreateFileW (file.getFullPathName().toWideCharPointer(), GENERIC_READ,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                        FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (in.handle == INVALID_HANDLE_VALUE)
    {
        outcome = outcomeOfError (GetLastError());
        return std::nullopt;
    }

    // A device, a pipe or a console behind a file's name is no file of ours.
    outcome = FileReadOutcome::refused;
    BY_HANDLE_FILE_INFORMATION info {};
    if (GetFileType (in.handle) != FILE_TYPE_DISK || ! GetFileInformationByHandle (in.handle, &info) || isFolderOrDevice (info.dwFileAttributes))
        return std::nullopt;

    LARGE_INTEGER size {};
    outcome = FileReadOutcome::failed;
    if (! GetFileSizeEx (in.handle, &size))
        return std::nullopt;

    outcome = FileReadOutcome::refused;
    if ((unsigned long long) size.QuadPart > maxBytes)
        return std::nullopt;

    // The file may have grown since; reading stops soon after it passes the limit.
    juce::MemoryBlock data;
    if (! readAtMostOneMoreThan (in.handle, maxBytes, data))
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
