#include "editor/UiSettings.h"

#include "platform/ReplaceFileContents.h"

namespace qel::ui
{
namespace
{
/** Writes the properties in the framework's XML properties format. The framework's own save can
    replace a good file with a truncated one when the disk fills up, so the bytes go through
    replaceFileContents instead. */
bool saveSafely (juce::PropertiesFile& settings)
{
    juce::XmlElement doc ("PROPERTIES");
    const auto& props = settings.getAllProperties();

    for (int i = 0; i < props.size(); ++i)
    {
        auto* value = doc.createNewChildElement ("VALUE");
        value->setAttribute ("name", props.getAllKeys()[i]);
        value->setAttribute ("val", props.getAllValues()[i]);
    }

    const auto file = settings.getFile();
    if (! file.getParentDirectory().createDirectory())
        return false;

    const auto text = doc.toString();
    return platform::replaceFileContents (file, text.toRawUTF8(), text.getNumBytesAsUTF8());
}
} // namespace

juce::PropertiesFile::Options getUiSettingsOptions()
{
    juce::PropertiesFile::Options options;
    options.applicationName = "plugin_ui";
    options.filenameSuffix = "settings";
#if JUCE_LINUX || JUCE_BSD
    // Relative to HOME here, so the file lands in ~/.config/Qel beside the mappings file.
    options.folderName = ".config/Qel";
#else
    options.folderName = "Qel";
#endif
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
    const auto options = getUiSettingsOptions();
    // guard: qel::platform::setAsideUnsafeSettingsFile (options.getDefaultFile());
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
        saveSafely (*settings);

    // Whatever the outcome, the framework's own save must not run when the object goes away.
    settings->setNeedsToBeSaved (false);
}

} // namespace qel::ui
