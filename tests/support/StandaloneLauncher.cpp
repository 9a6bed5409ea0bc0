/*
 * Launches the standalone program as an OwnedProcess whose environment points it at the test's
 * HOME, display and JACK server. It also reads and writes the program's settings file in the
 * framework's XML properties format.
 */
#include "support/StandaloneLauncher.h"

#include <juce_data_structures/juce_data_structures.h>

#include <unistd.h>

namespace qel::test
{

namespace
{
juce::PropertiesFile::Options fileOptions()
{
    juce::PropertiesFile::Options options;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    // A negative delay turns off timed saving, so writes happen only through an explicit save().
    options.millisecondsBeforeSaving = -1;
    return options;
}
} // namespace

std::unique_ptr<OwnedProcess> StandaloneLauncher::start (const juce::File& logFolder, const std::string& logName) const
{
    OwnedProcess::Environment env { { "HOME", home.getFullPathName().toStdString() }, { "DISPLAY", display } };
    if (jackServer.empty())
    {
        // With no server, a name unique to this process plus a ban on auto-start leaves the
        // program without any JACK server to join or start.
        env["JACK_DEFAULT_SERVER"] = "qeltest-no-server-" + std::to_string (getpid());
        env["JACK_NO_START_SERVER"] = "1";
    }
    else
    {
        env["JACK_DEFAULT_SERVER"] = jackServer;
    }

    auto command = commandPrefix;
    command.push_back (program.getFullPathName().toStdString());
    return OwnedProcess::start (command, env, logFolder.getChildFile (logName + ".log").getFullPathName().toStdString());
}

juce::File StandaloneLauncher::settingsFile() const
{
    return home.getChildFile (".config/Qel/Qel Tessivox.settings");
}

std::map<juce::String, juce::String> readSettings (const juce::File& file)
{
    std::map<juce::String, juce::String> values;
    if (! file.existsAsFile())
        return values;

    juce::PropertiesFile settings (file, fileOptions());
    const auto& all = settings.getAllProperties();
    // Keys and values are taken pairwise, by the same index.
    for (int i = 0; i < all.size(); ++i)
        values[all.getAllKeys()[i]] = all.getAllValues()[i];
    return values;
}

bool writeSettings (const juce::File& file, const std::map<juce::String, juce::String>& values)
{
    file.getParentDirectory().createDirectory();
    // Deleted first, so the file ends up holding only the given values.
    file.deleteFile();
    juce::PropertiesFile settings (file, fileOptions());
    for (const auto& [key, value] : values)
        settings.setValue (key, value);
    return settings.save();
}

} // namespace qel::test
