#include "platform/UrlLauncher.h"

#include "platform/linux/ChildProgram.h"
#include "platform/linux/ProgramSearch.h"
#include "platform/SafeWebUrl.h"

namespace qel::platform
{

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

} // namespace qel::platform
