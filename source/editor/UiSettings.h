#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <memory>

/** The editor's own settings file ("plugin_ui.settings" in the user's configuration folder),
    shared by every editor of every instance. Nothing keeps it open: each read or write opens a
    fresh copy from disk, touches one key and closes it again, and a write reaches the disk at once. */
namespace qel::ui
{

inline constexpr const char* musicalTypingKey = "musicalTyping";
inline constexpr const char* onboardingDoneKey = "onboardingDone";
inline constexpr const char* standaloneAudioDoneKey = "standaloneAudioDone";
inline constexpr const char* setupDawKey = "setupDaw";

/** The options the file is opened with. */
juce::PropertiesFile::Options getUiSettingsOptions();

/** Loads the file as it is on disk now; a missing or malformed file loads as empty (a malformed
    one is set aside first). Null when the file cannot be read now: callers then treat it as no
    settings (defaults for reads, nothing written), so a good file is never written over. */
std::unique_ptr<juce::PropertiesFile> openUiSettings();

/** Reads one key as a boolean (default false) or an integer (default 0). */
bool readUiBool (const juce::String& key);
int readUiInt (const juce::String& key);

/** Sets one key (a bool or int) and saves the file before returning; a failed save goes unreported. */
void writeUiValue (const juce::String& key, const juce::var& value);

} // namespace qel::ui
