// The test support's Windows side. The user folders are the shell's and cannot be pointed
// elsewhere for one process: the tests run in a Wine prefix of their own, and the tests that
// touch those folders hold a lock of ctest's (tests/Windows.cmake) so that no two run at once.
#include "platform/UserFolders.h"
#include "support/TestSupport.h"

#include <windows.h>

#include <shlobj.h>

#include <cstdlib>
#include <malloc.h>
#include <new>

namespace qel::test
{

juce::File makeTestHome()
{
    WCHAR temp[MAX_PATH + 1] = {};
    if (GetTempPathW (MAX_PATH + 1, temp) == 0)
        return {};

    for (int attempt = 0; attempt < 100; ++attempt)
    {
        const auto home = juce::File (juce::String (temp))
                              .getChildFile ("qeltest-home-" + juce::String ((int) GetCurrentProcessId()) + "-" + juce::String (attempt));
        if (CreateDirectoryW (home.getFullPathName().toWideCharPointer(), nullptr))
            return _wputenv_s (L"HOME", home.getFullPathName().toWideCharPointer()) == 0 ? home : juce::File();
    }
    return {};
}

juce::File userHome()
{
    WCHAR path[MAX_PATH + 1] = {};
    if (! SHGetSpecialFolderPathW (nullptr, path, CSIDL_PROFILE, FALSE))
        return {};
    return juce::File (juce::String (path));
}

// Wine's own system library exports its version; Windows' does not.
bool runsUnderWine()
{
    const auto ntdll = GetModuleHandleW (L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress (ntdll, "wine_get_version") != nullptr;
}

void clearUserFolders()
{
    if (const auto config = platform::configFolder(); config != juce::File())
        config.deleteRecursively();
    if (const auto music = platform::musicFolder(); music != juce::File())
        music.getChildFile ("Qel Tessivox").deleteRecursively();
}

struct ScopedFailingSave::Cause
{
    ~Cause() { CloseHandle (handle); }

    const HANDLE handle;
};

ScopedFailingSave::ScopedFailingSave (const juce::File& file)
    : cause (new Cause { CreateFileW (file.getFullPathName().toWideCharPointer(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr) })
{
}

ScopedFailingSave::~ScopedFailingSave() = default;

// The C runtime's allocation and I/O calls live in a DLL of the system's and cannot be replaced
// here: operator new alone is counted.
bool RealtimeViolationCounter::watchesLibraryCalls()
{
    return false;
}

} // namespace qel::test

//==============================================================================
void* operator new (std::size_t size, std::align_val_t align)
{
    qel::test::countAllocation();
    if (void* p = _aligned_malloc (size == 0 ? 1 : size, static_cast<std::size_t> (align)))
        return p;
    throw std::bad_alloc();
}

void* operator new[] (std::size_t size, std::align_val_t align) { return operator new (size, align); }

void operator delete (void* p, std::align_val_t) noexcept { _aligned_free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { _aligned_free (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { _aligned_free (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { _aligned_free (p); }
