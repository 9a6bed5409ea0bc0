#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace qel::platform
{

/** Writes settings in the framework's XML properties-file format through a temporary file that
    replaces the old file only once every byte of the new one is on disk: unlike the framework's
    own writer, a full disk or a file-size limit can never leave a truncated file behind.
    Returns false, with the old file as it was, when the file could not be written completely. */
bool writeSettingsFile (juce::PropertiesFile& settings);

/** Saves a properties file with writeSettingsFile a fixed time after its last change. The file's
    options must say doNotSave, so the framework never writes it itself. */
class SettingsFileSaver : private juce::ChangeListener,
                          private juce::Timer
{
public:
    SettingsFileSaver (juce::PropertiesFile& settings, int delayMs);
    ~SettingsFileSaver() override;

    /** Writes the file now when it has unsaved changes; false when that write failed. */
    bool saveIfNeeded();

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void timerCallback() override;

    juce::PropertiesFile& settings;
    const int delayMs;

    JUCE_DECLARE_NON_COPYABLE (SettingsFileSaver)
};

} // namespace qel::platform
