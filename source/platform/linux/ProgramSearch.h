#pragma once

#include <juce_core/juce_core.h>

namespace qel::platform
{

/** The first executable file called name in the absolute folders of PATH; an empty File when
    there is none. Relative PATH entries are skipped, so the result never depends on the working folder. */
juce::File findProgramOnPath (const juce::String& name);

} // namespace qel::platform
