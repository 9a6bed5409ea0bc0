#include "editor/UiSettings.h"

#include "platform/SettingsFileGuard.h"
#include "platform/SettingsFileWriter.h"
#include "platform/UserFolders.h"

namespace qel::ui
{
juce::PropertiesFile::Options getUiSettingsOptions()
{
    juce::PropertiesFile::Options options;
    options.applicationName = "plugin_ui";
    options.filenameSuffix = "settings";
    options.folderName = platform::settingsFolderName();
    options.osxLibrarySubFolder = "Application Support";
    options.commonToAllUsers = false;
    options.ignoreCaseOfKeyNames = false;
    options.doNotSave = false;
    options.millisecondsBeforeSaving = 3000;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    return options;
}

std::unique_ptr<juce::PropertiesFile> openUiSettings()
{
    // A file that cannot be read now is neither read nor written over: every key reads its default.
    const auto options = getUiSettingsOptions();
    if (! platform::setAsideUnsafeSettingsFile (options.getDefaultFile()))
        return nullptr;

    return std::make_unique<juce::PropertiesFile> (options);
}

bool readUiBool (const juce::String& key)
{
    const auto settings = openUiSettings();
    return settings != nullptr && settings->getBoolValue (key, false);
}

int readUiInt (const juce::String& key)
{
    const auto settings = openUiSettings();
    return settings != nullptr ? settings->getIntValue (key, 0) : 0;
}

void writeUiValue (const juce::String& key, const juce::var& value)
{
    const auto settings = openUiSettings();
    if (settings == nullptr)
        return;

    settings->setValue (key, value);
    if (settings->needsToBeSaved())
        platform::writeSettingsFile (*settings);

    // Whatever the outcome, the framework's own save must not run when the object goes away.
    settings->setNeedsToBeSaved (false);
}

} // namespace qel::ui
