#pragma once

#include <juce_core/juce_core.h>

namespace qel::platform
{

/** The user's configuration folder for this program ("Qel" in the application-data folder);
    an empty File when the system reports no application-data folder. */
juce::File configFolder();

/** The user's music folder, as the system reports it (possibly missing or empty); not created here. */
juce::File musicFolder();

/** The folder name to give the framework's properties-file options, so that their files land in
    configFolder(), beside the mappings file. */
juce::String settingsFolderName();

} // namespace qel::platform
