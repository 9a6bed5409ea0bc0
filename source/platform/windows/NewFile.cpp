#include "platform/NewFile.h"

#include <windows.h>

namespace qel::platform
{

namespace
{
/** Names tried before giving up: a folder with this many takes of one second is not a player's. */
constexpr int maxNamesTried = 1000;

juce::String nameWithNumber (const juce::String& name, int number, const juce::String& suffix)
{
    return number < 2 ? name + suffix : name + "(" + juce::String (number) + ")" + suffix;
}

/** Makes the file where nothing has its name yet; false when the name is taken or the folder
    cannot be written (error says which). */
bool createExclusively (const juce::File& file, DWORD& error)
{
    const auto handle = CreateFileW (file.getFullPathName().toWideCharPointer(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                     FILE_ATTRIBUTE_NORMAL, nullptr);
    error = GetLastError();
    return handle != INVALID_HANDLE_VALUE && CloseHandle (handle);
}
} // namespace

// Each user's folders are that user's own: there are no rights to take. The framework's stream
// holds the file open without sharing its deletion, so its name cannot go elsewhere while it
// writes, and its flush reaches the disk (FlushFileBuffers).
NewFile createNewFile (const juce::File& folder, const juce::String& name, const juce::String& suffix)
{
    for (int number = 1; number <= maxNamesTried; ++number)
    {
        const auto file = folder.getChildFile (nameWithNumber (name, number, suffix));
        DWORD error = 0;
        if (createExclusively (file, error))
        {
            auto stream = std::make_unique<juce::FileOutputStream> (file);
            if (stream->failedToOpen())
                return {};
            return { file, std::move (stream) };
        }

        if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS)
            return {};
    }
    return {};
}

bool removeNewFile (const juce::File& file)
{
    return DeleteFileW (file.getFullPathName().toWideCharPointer()) != 0;
}

} // namespace qel::platform
