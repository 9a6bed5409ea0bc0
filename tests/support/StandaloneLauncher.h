#pragma once

#include "support/OwnedProcess.h"

#include <juce_core/juce_core.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace qel::test
{

/** Starts the built standalone program the way a user would, but against the test's own desktop,
    HOME and JACK server. Its single-instance lock lives in /var/tmp, which is private to the test
    process (see PrivateMachineFolders.h), so instances of other tests never meet it. */
struct StandaloneLauncher
{
    juce::File program;
    std::string display;
    juce::File home;
    /** The JACK server to use; empty for a machine with no JACK server at all. */
    std::string jackServer;
    /** Words put before the program's path, to start it through a wrapper such as prlimit. */
    std::vector<std::string> commandPrefix;

    /** Starts one instance; its output goes to logFolder/<logName>.log. Null if it couldn't start. */
    std::unique_ptr<OwnedProcess> start (const juce::File& logFolder, const std::string& logName) const;

    /** The program's settings file, "Qel Tessivox.settings" in ~/.config/Qel. */
    juce::File settingsFile() const;
};

/** The keys and values of a settings file, read as the framework reads them; empty if unreadable. */
std::map<juce::String, juce::String> readSettings (const juce::File& file);

/** Writes a settings file in the framework's format. */
bool writeSettings (const juce::File& file, const std::map<juce::String, juce::String>& values);

} // namespace qel::test
