#include "platform/UrlLauncher.h"

#include "platform/SafeWebUrl.h"

#include <windows.h>

#include <shellapi.h>

namespace qel::platform
{

// The shell hands the address to the browser registered for its scheme as data, never as a
// command line; a result above 32 means the browser was started.
bool openUrl (const juce::String& url)
{
    if (! isSafeWebUrl (url.toStdString()))
        return false;

    return (INT_PTR) ShellExecuteW (nullptr, L"open", url.toWideCharPointer(), nullptr, nullptr, SW_SHOWNORMAL) > 32;
}

} // namespace qel::platform
