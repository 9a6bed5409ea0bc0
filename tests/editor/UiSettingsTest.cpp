/*
 * Checks the editor's small settings file: where it lives, how values are read and written, and
 * how it copes with other writers, failed saves and unreadable files. Options come from
 * getUiSettingsOptions, and readUiBool, readUiInt and writeUiValue act on that file. The checks
 * show that a write starts from what is on disk, since it keeps a key another PropertiesFile saved
 * in between. The fixture clears the user folders before each check so it starts without a file.
 */
#include "editor/UiSettings.h"
#include "platform/UserFolders.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace qel::test;
namespace ui = qel::ui;

namespace
{
// The default file from the same options the code under test uses, so both name one path.
juce::File uiFile()
{
    return ui::getUiSettingsOptions().getDefaultFile();
}

// Plants exact text without going through the code under test; the parent folder is created first
// because the user folders were cleared.
void writeRaw (const juce::String& xml)
{
    uiFile().getParentDirectory().createDirectory();
    ASSERT_TRUE (uiFile().replaceWithText (xml, false, false, "\n"));
}

// Builds one entry in the framework's XML properties form; the value is not escaped, so only plain
// text may be passed.
juce::String valueEntry (const juce::String& key, const juce::String& value)
{
    return "<VALUE name=\"" + key + "\" val=\"" + value + "\"/>";
}

struct UiSettings : ::testing::Test
{
    void SetUp() override { clearUserFolders(); }
};
} // namespace

TEST_F (UiSettings, SharesOneFolderWithTheMappingsAndStandaloneSettings)
{
    // Standalone options are rebuilt here to check that the standalone settings land in the same
    // folder.
    juce::PropertiesFile::Options standalone;
    standalone.applicationName = "Qel Tessivox";
    standalone.filenameSuffix = ".settings";
    standalone.folderName = qel::platform::settingsFolderName();

#if ! JUCE_WINDOWS // where it lies on Windows: tests/windows/PlatformFilesTest.cpp
    EXPECT_EQ (uiFile(), testHome().getChildFile (".config/Qel/plugin_ui.settings"));
#endif
    EXPECT_EQ (uiFile().getParentDirectory(), getMappingsFile().getParentDirectory());
    EXPECT_EQ (uiFile().getParentDirectory(), standalone.getDefaultFile().getParentDirectory());

    const auto options = ui::getUiSettingsOptions();
    // Key names are case-sensitive, the file is per user and stored as XML, and there is no
    // process lock.
    EXPECT_FALSE (options.ignoreCaseOfKeyNames);
    EXPECT_FALSE (options.commonToAllUsers);
    EXPECT_EQ (options.storageFormat, juce::PropertiesFile::storeAsXML);
    EXPECT_EQ (options.processLock, nullptr);
}

TEST_F (UiSettings, WithoutAFileEveryKeyReadsItsDefaultAndNothingIsCreated)
{
    for (const auto* key : { ui::musicalTypingKey, ui::onboardingDoneKey, ui::standaloneAudioDoneKey })
        EXPECT_FALSE (ui::readUiBool (key)) << key;
    EXPECT_EQ (ui::readUiInt (ui::setupDawKey), 0);
    // Reading defaults must not create the settings folder.
    EXPECT_FALSE (uiFile().getParentDirectory().exists());
}

TEST_F (UiSettings, AWriteReachesTheDiskAtOnceAndKeepsTheOtherWritersKeys)
{
    ui::writeUiValue (ui::musicalTypingKey, true);
    ASSERT_TRUE (uiFile().existsAsFile());
    EXPECT_TRUE (ui::readUiBool (ui::musicalTypingKey));
    // A true value is stored as "1".
    EXPECT_TRUE (uiFile().loadFileAsString().contains (valueEntry ("musicalTyping", "1")));

    // Another editor writes a key of its own; a later write here starts from the file, not from memory.
    {
        juce::PropertiesFile other (ui::getUiSettingsOptions());
        other.setValue ("onboardingDone", true);
        ASSERT_TRUE (other.save());
    }
    // Both writes come after the other writer's save; the file must then hold all three keys.
    ui::writeUiValue (ui::setupDawKey, 1);
    ui::writeUiValue (ui::musicalTypingKey, false);

    EXPECT_FALSE (ui::readUiBool (ui::musicalTypingKey));
    EXPECT_TRUE (ui::readUiBool (ui::onboardingDoneKey));
    EXPECT_EQ (ui::readUiInt (ui::setupDawKey), 1);
    EXPECT_TRUE (uiFile().loadFileAsString().contains (valueEntry ("musicalTyping", "0")));

    // The framework reads back what was written.
    juce::PropertiesFile reread (ui::getUiSettingsOptions());
    EXPECT_EQ (reread.getValue ("setupDaw"), "1");
    // The three keys are musicalTyping, onboardingDone and setupDaw.
    EXPECT_EQ (reread.getAllProperties().size(), 3);
}

TEST_F (UiSettings, WritingAnUnchangedValueLeavesTheFileUntouched)
{
    // Unusual spacing makes any rewrite visible, so a write of an unchanged value must leave the
    // bytes exactly as they were.
    const auto handWritten = "<?xml version=\"1.0\"?>\n<PROPERTIES>  " + valueEntry ("onboardingDone", "1") + "</PROPERTIES>\n";
    writeRaw (handWritten);

    ui::writeUiValue (ui::onboardingDoneKey, true);
    EXPECT_EQ (uiFile().loadFileAsString(), handWritten);

    ui::writeUiValue (ui::musicalTypingKey, true);
    EXPECT_NE (uiFile().loadFileAsString(), handWritten);
}

TEST_F (UiSettings, ReadsStoredTextTheWayTheFrameworkDoes)
{
    struct Case
    {
        const char* stored;
        int asInt;
        bool asBool;
    };
    // Any nonzero number reads as true; text that is not a number and empty text read as 0 and
    // false.
    const Case cases[] = {
        { "1", 1, true },
        { "0", 0, false },
        { "2", 2, true },
        { "-1", -1, true },
        { "abc", 0, false },
        { "", 0, false },
    };
    for (const auto& c : cases)
    {
        writeRaw ("<PROPERTIES>" + valueEntry ("setupDaw", c.stored) + valueEntry ("musicalTyping", c.stored) + "</PROPERTIES>");
        EXPECT_EQ (ui::readUiInt (ui::setupDawKey), c.asInt) << c.stored;
        EXPECT_EQ (ui::readUiBool (ui::musicalTypingKey), c.asBool) << c.stored;
    }

    // Keys are case-sensitive, and a file that is not a properties file reads as empty.
    writeRaw ("<PROPERTIES>" + valueEntry ("MusicalTyping", "1") + "</PROPERTIES>");
    EXPECT_FALSE (ui::readUiBool (ui::musicalTypingKey));
    writeRaw ("not xml at all");
    EXPECT_FALSE (ui::readUiBool (ui::musicalTypingKey));
}

TEST_F (UiSettings, AFailedWriteLeavesTheOldFileWhole)
{
    ui::writeUiValue (ui::musicalTypingKey, true);
    ui::writeUiValue (ui::onboardingDoneKey, true);
    juce::MemoryBlock good;
    ASSERT_TRUE (uiFile().loadFileAsData (good));

    {
        // Saves to the file fail for as long as this object is in scope.
        const ScopedFailingSave failing (uiFile());
        ui::writeUiValue (ui::standaloneAudioDoneKey, true);
    }

    juce::MemoryBlock after;
    ASSERT_TRUE (uiFile().loadFileAsData (after));
    EXPECT_EQ (after, good);
    // Only the settings file remains in the folder.
    EXPECT_EQ (uiFile().getParentDirectory().getNumberOfChildFiles (juce::File::findFiles, "*"), 1); // no temporary left
    EXPECT_FALSE (ui::readUiBool (ui::standaloneAudioDoneKey));
    EXPECT_TRUE (ui::readUiBool (ui::onboardingDoneKey));

    // Once the failing scope has ended, the same write succeeds.
    ui::writeUiValue (ui::standaloneAudioDoneKey, true);
    EXPECT_TRUE (ui::readUiBool (ui::standaloneAudioDoneKey));
}

TEST_F (UiSettings, AFileTheReaderCannotReadSafelyIsSetAsideAndDefaultsApply)
{
    // 100000 unclosed elements, and a second text ending in a truncated character reference.
    const juce::String deep = juce::String::repeatedString ("<a>", 100000);
    const juce::String unsafe[] = {
        "<PROPERTIES>" + valueEntry ("musicalTyping", "1") + deep + "</PROPERTIES>",
        "<PROPERTIES>" + valueEntry ("musicalTyping", "1") + "&#X",
    };
    for (const auto& text : unsafe)
    {
        // The folders are cleared for each text so that exactly one set-aside file is expected.
        clearUserFolders();
        writeRaw (text);
        EXPECT_FALSE (ui::readUiBool (ui::musicalTypingKey));

        // The file is kept beside the new one for the player to look at, never deleted.
        const auto asideFiles = uiFile().getParentDirectory().findChildFiles (juce::File::findFiles, false, "plugin_ui.settings*.bad*");
        ASSERT_EQ (asideFiles.size(), 1);
        EXPECT_EQ (asideFiles[0].loadFileAsString(), text);

        // A new file is written beside the set-aside copy and reads back.
        ui::writeUiValue (ui::musicalTypingKey, true);
        EXPECT_TRUE (ui::readUiBool (ui::musicalTypingKey));
    }
}
