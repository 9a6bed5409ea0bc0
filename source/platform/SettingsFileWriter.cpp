/*
 * Serializes a properties file's entries as the framework's PROPERTIES XML and writes it through
 * replaceFileContents. SettingsFileSaver restarts its timer on every change notice, so the file is
 * written once changes pause for the delay; saveIfNeeded writes at once.
 */
#include "platform/SettingsFileWriter.h"

#include "platform/CreateFolder.h"
#include "platform/ReplaceFileContents.h"
#include "platform/XmlTextGuard.h"

namespace qel::platform
{

namespace
{
/** The framework's reader takes a value that parses as XML from a child element, any other from
    the "val" attribute; text the guard refuses is never handed to the parser. */
std::unique_ptr<juce::XmlElement> parseValue (const juce::String& value)
{
    // A value the guard refuses is stored in the "val" attribute as plain text instead.
    if (! isSafeXmlText (value.toRawUTF8(), value.getNumBytesAsUTF8()))
        return nullptr;

    return juce::parseXML (value);
}

juce::String createDocument (juce::PropertiesFile& settings)
{
    juce::XmlElement doc ("PROPERTIES");
    // Holding the lock keeps the keys and values from changing between the index-based reads
    // below.
    const juce::ScopedLock lock (settings.getLock());
    const auto& properties = settings.getAllProperties();

    for (int i = 0; i < properties.size(); ++i)
    {
        auto* entry = doc.createNewChildElement ("VALUE");
        entry->setAttribute ("name", properties.getAllKeys()[i]);

        const auto& value = properties.getAllValues()[i];
        if (auto xml = parseValue (value))
            entry->addChildElement (xml.release());
        else
            entry->setAttribute ("val", value);
    }

    return doc.toString();
}

} // namespace

bool writeSettingsFile (juce::PropertiesFile& settings)
{
    const auto file = settings.getFile();
    // An empty File or a folder at the path is refused before any temporary file is made.
    if (file == juce::File() || file.isDirectory() || ! createFolder (file.getParentDirectory()))
        return false;

    const auto text = createDocument (settings);
    if (! replaceFileContents (file, text.toRawUTF8(), text.getNumBytesAsUTF8()))
        return false;

    // The unsaved flag clears only after a complete write, so a failed write is tried again on the
    // next change or saveIfNeeded.
    settings.setNeedsToBeSaved (false);
    return true;
}

SettingsFileSaver::SettingsFileSaver (juce::PropertiesFile& settingsToSave, int delayMsAfterChange)
    : settings (settingsToSave)
    , delayMs (delayMsAfterChange)
{
    settings.addChangeListener (this);
}

SettingsFileSaver::~SettingsFileSaver()
{
    settings.removeChangeListener (this);
}

bool SettingsFileSaver::saveIfNeeded()
{
    // Stopping the timer first keeps a pending delayed save from writing again right after this
    // one.
    stopTimer();
    return ! settings.needsToBeSaved() || writeSettingsFile (settings);
}

void SettingsFileSaver::changeListenerCallback (juce::ChangeBroadcaster*)
{
    startTimer (delayMs);
}

void SettingsFileSaver::timerCallback()
{
    saveIfNeeded();
}

} // namespace qel::platform
