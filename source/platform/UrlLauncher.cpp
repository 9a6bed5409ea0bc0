#include "platform/UrlLauncher.h"

#include "processor/UpdateResponse.h"

#if JUCE_LINUX || JUCE_BSD
#include <unistd.h>
#endif

namespace qel::platform
{

#if JUCE_LINUX || JUCE_BSD
namespace
{
juce::File findExecutableOnPath (const juce::String& name)
{
    const auto folders = juce::StringArray::fromTokens (juce::SystemStats::getEnvironmentVariable ("PATH", {}), ":", {});

    for (const auto& folder : folders)
    {
        // Relative entries would make the result depend on the working folder.
        if (! juce::File::isAbsolutePath (folder))
            continue;

        const auto candidate = juce::File (folder).getChildFile (name);

        if (candidate.existsAsFile() && access (candidate.getFullPathName().toRawUTF8(), X_OK) == 0)
            return candidate;
    }

    return {};
}
} // namespace

bool openUrl (const juce::String& url)
{
    if (! isSafeWebUrl (url.toStdString()))
        return false;

    const auto launcher = findExecutableOnPath ("xdg-open");

    if (launcher == juce::File())
        return false;

    // The address goes to the launcher as one argument; no shell ever reads it.
    juce::ChildProcess process;
    return process.start (juce::StringArray { launcher.getFullPathName(), url }, 0);
}
#else
bool openUrl (const juce::String& url)
{
    // The system's own URL handlers take the address as data, not as a command line.
    return isSafeWebUrl (url.toStdString()) && juce::URL (url).launchInDefaultBrowser();
}
#endif

} // namespace qel::platform
