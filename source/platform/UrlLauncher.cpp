#include "platform/UrlLauncher.h"

#include "platform/ChildProgram.h"
#include "platform/ProgramSearch.h"
#include "platform/SafeWebUrl.h"

namespace qel::platform
{

#if JUCE_LINUX || JUCE_BSD
bool openUrl (const juce::String& url)
{
    if (! isSafeWebUrl (url.toStdString()))
        return false;

    const auto launcher = findProgramOnPath ("xdg-open");

    if (launcher == juce::File())
        return false;

    // The address goes to the launcher as one argument; no shell ever reads it.
    return startProgram ({ launcher.getFullPathName().toStdString(), url.toStdString() });
}
#else
bool openUrl (const juce::String& url)
{
    // The system's own URL handlers take the address as data, not as a command line.
    return isSafeWebUrl (url.toStdString()) && juce::URL (url).launchInDefaultBrowser();
}
#endif

} // namespace qel::platform
