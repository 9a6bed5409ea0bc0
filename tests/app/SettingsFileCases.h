/*
 * Shared pieces for the settings-file tests: options that keep JUCE from ever saving, the config
 * folder, UTF-8 bytes and XML wrapping of values, and a fixture that empties the user folders
 * before each test.
 */
#pragma once

#include "platform/UserFolders.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace qel::test
{

/** Options under which the framework itself never writes the file: the tests write it. */
inline juce::PropertiesFile::Options neverSavedByTheFramework()
{
    juce::PropertiesFile::Options options;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    options.doNotSave = true;
    // A negative delay means no timed save after setValue; doNotSave keeps any save call from
    // writing.
    options.millisecondsBeforeSaving = -1;
    return options;
}

inline juce::File settingsFolder()
{
    return platform::configFolder();
}

inline juce::MemoryBlock bytesOf (const juce::String& text)
{
    return { text.toRawUTF8(), text.getNumBytesAsUTF8() };
}

inline juce::String settingsText (const juce::String& values)
{
    // values must be whole VALUE elements, each ending in its own newline or not, as callers pass
    // them.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n" + values + "</PROPERTIES>\n";
}

struct SettingsFile : ::testing::Test
{
    // Each test starts with no files left by an earlier one.
    void SetUp() override { clearUserFolders(); }
};

} // namespace qel::test
