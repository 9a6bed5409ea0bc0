/*
 * Returns the first executable regular file of that name in PATH's absolute folders, in order.
 * Returns an empty File when none matches, or off Linux and BSD.
 */
#include "platform/ProgramSearch.h"

#if JUCE_LINUX || JUCE_BSD
#include <unistd.h>
#endif

namespace qel::platform
{

juce::File findProgramOnPath (const juce::String& name)
{
#if JUCE_LINUX || JUCE_BSD
    const auto folders = juce::StringArray::fromTokens (juce::SystemStats::getEnvironmentVariable ("PATH", {}), ":", {});

    for (const auto& folder : folders)
    {
        // A relative entry would resolve against the current folder, so it is skipped.
        if (! juce::File::isAbsolutePath (folder))
            continue;

        const auto candidate = juce::File (folder).getChildFile (name);

        if (candidate.existsAsFile() && access (candidate.getFullPathName().toRawUTF8(), X_OK) == 0)
            return candidate;
    }
#else
    juce::ignoreUnused (name);
#endif

    return {};
}

} // namespace qel::platform
