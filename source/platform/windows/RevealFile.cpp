#include "platform/RevealFile.h"

#include <windows.h>

#include <shellapi.h>
#include <shlobj.h>

namespace qel::platform
{

namespace
{
/** The shell's own call: opens the file's folder in Explorer, or the window already showing it,
    with the file selected. */
bool selectInFolder (const juce::String& path)
{
    // The message thread usually has COM already; a thread in another apartment can still call in.
    const auto init = CoInitializeEx (nullptr, COINIT_APARTMENTTHREADED);

    auto* item = ILCreateFromPathW (path.toWideCharPointer());
    const bool shown = item != nullptr && SUCCEEDED (SHOpenFolderAndSelectItems (item, 0, nullptr, 0));
    if (item != nullptr)
        ILFree (item);

    if (SUCCEEDED (init))
        CoUninitialize();

    return shown;
}
} // namespace

bool revealFile (const juce::File& file)
{
    const auto path = file.getFullPathName();
    if (path.isEmpty())
        return false;

    if (selectInFolder (path))
        return true;

    // Explorer's own switch does the same where the shell call is missing. Windows names hold no
    // quotation mark, so the quoted path is one argument, and no command shell reads it.
    const auto arguments = "/select,\"" + path + "\"";
    return (INT_PTR) ShellExecuteW (nullptr, L"open", L"explorer.exe", arguments.toWideCharPointer(), nullptr, SW_SHOWNORMAL) > 32;
}

} // namespace qel::platform
