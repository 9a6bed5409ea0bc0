/*
 * Walks PATH's folders in order, split at ':', and returns the first file with the given name that
 * passes access's execute check.
 */
#include "platform/linux/ProgramSearch.h"

#include <unistd.h>

namespace qel::platform
{

juce::File findProgramOnPath (const juce::String& name)
{
    const auto folders = juce::StringArray::fromTokens (juce::SystemStats::getEnvironmentVariable ("PATH", {}), ":", {});

    for (const auto& folder : folders)
    {
        if (! juce::File::isAbsolutePath (folder))
            continue;

        const auto candidate = juce::File (folder).getChildFile (name);

        // existsAsFile keeps folders out, which an X_OK check alone would pass because folders can
        // be searched.
        if (candidate.existsAsFile() && access (candidate.getFullPathName().toRawUTF8(), X_OK) == 0)
            return candidate;
    }

    return {};
}

} // namespace qel::platform
