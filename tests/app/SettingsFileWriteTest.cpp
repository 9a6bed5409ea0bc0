// The settings files' writer and guard, as every system has them: the Linux-only cases are in
// SettingsFileTest.cpp.
#include "app/SettingsFileCases.h"
#include "platform/SettingsFileGuard.h"
#include "platform/SettingsFileWriter.h"

#if ! JUCE_WINDOWS
#include <sys/stat.h>
#endif

using namespace qel::test;

// Exercises the settings writer and guard on juce::PropertiesFile objects built with
// neverSavedByTheFramework(), each test working inside settingsFolder(). The tests write values
// and read them back, check that a write made to fail under ScopedFailingSave leaves the old file
// and no hidden leftover, run isSafeSettingsText over a table of byte inputs, and check that
// setAsideUnsafeSettingsFile renames broken files rather than deleting them. Outside Windows the
// last test also moves a FIFO and a file reached through a symbolic link under testHome().
TEST_F (SettingsFile, IsWrittenInTheFrameworksFormatAndReadBackAsItWas)
{
    const auto file = settingsFolder().getChildFile ("Qel Tessivox.settings");
    const juce::String deviceSetup ("<DEVICESETUP deviceType=\"JACK\" audioOutputDeviceName=\"system\"/>");
    {
        juce::PropertiesFile settings (file, neverSavedByTheFramework());
        settings.setValue ("audioSetup", deviceSetup);
        // An empty value must come back as a key that exists, so the reread checks containsKey as
        // well as the empty text.
        settings.setValue ("shouldMuteInput", "");
        settings.setValue ("windowX", 200);
        ASSERT_TRUE (qel::platform::writeSettingsFile (settings));
        // A successful write clears the dirty flag.
        EXPECT_FALSE (settings.needsToBeSaved());

        const auto text = file.loadFileAsString();
        EXPECT_TRUE (text.contains ("<VALUE name=\"audioSetup\">")) << text; // stored as XML, as the framework does
        // The writer's own output must pass the same guard that judges files on disk.
        EXPECT_TRUE (qel::platform::isSafeSettingsText (bytesOf (text)));

        // Text the XML reader must not see is stored as text, without ever being parsed.
        settings.setValue ("lastNote", "<a>&#X");
        ASSERT_TRUE (qel::platform::writeSettingsFile (settings));
    }

    // The first object has gone out of scope, so these values come from the file alone.
    juce::PropertiesFile reread (file, neverSavedByTheFramework());
    EXPECT_EQ (reread.getValue ("audioSetup"), deviceSetup);
    EXPECT_TRUE (reread.containsKey ("shouldMuteInput"));
    EXPECT_EQ (reread.getValue ("shouldMuteInput"), "");
    EXPECT_EQ (reread.getIntValue ("windowX"), 200);
    // The second write replaced the file, yet the raw "<a>&#X" comes back beside the earlier
    // values.
    EXPECT_EQ (reread.getValue ("lastNote"), "<a>&#X");
}

TEST_F (SettingsFile, AWriteThatCannotCompleteLeavesTheOldFile)
{
    const auto file = settingsFolder().getChildFile ("Qel Tessivox.settings");
    juce::PropertiesFile settings (file, neverSavedByTheFramework());
    settings.setValue ("windowX", 200);
    ASSERT_TRUE (qel::platform::writeSettingsFile (settings));
    const auto before = file.loadFileAsString();

    settings.setValue ("filterState", juce::String::repeatedString ("A", 3000));
    {
        // Within this scope the write is expected to fail; the scope ends before the retry below.
        const ScopedFailingSave failing (file);
        EXPECT_FALSE (qel::platform::writeSettingsFile (settings));
    }
    EXPECT_EQ (file.loadFileAsString(), before);
    // A failed write keeps the dirty flag set, so the 3000-character change is not lost and can be
    // written later.
    EXPECT_TRUE (settings.needsToBeSaved());
    EXPECT_EQ (settingsFolder().getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*"), 1);
    // ignoreHiddenFiles skips dot files in the count above, so this pattern looks for hidden
    // leftovers on its own.
    EXPECT_EQ (settingsFolder().getNumberOfChildFiles (juce::File::findFiles, ".*"), 0) << "a temporary file was left behind";

    ASSERT_TRUE (qel::platform::writeSettingsFile (settings));
    // With the failing scope gone, the same unsaved settings write in full.
    EXPECT_EQ (juce::PropertiesFile (file, neverSavedByTheFramework()).getValue ("filterState").length(), 3000);
}

TEST_F (SettingsFile, OnlyTextTheFrameworkReadsSafelyPassesTheGuard)
{
    // nested(2) gives "<a><a></a></a>" inside one VALUE, so depth counts open tags.
    const auto nested = [] (int depth)
    {
        return settingsText ("<VALUE name=\"audioSetup\">" + juce::String::repeatedString ("<a>", depth)
                             + juce::String::repeatedString ("</a>", depth) + "</VALUE>");
    };

    struct Case
    {
        const char* name;
        juce::MemoryBlock bytes;
        bool safe;
    };
    // Nesting 20 deep passes and 200 deep fails. The two reference cases show the text is judged
    // both as stored and once unescaped: "&lt;a&gt;&amp;#X" decodes to "<a>&#X", the text the
    // first test stores.
    const Case cases[] = {
        { "values as text and as XML", bytesOf (settingsText ("<VALUE name=\"a\" val=\"1\"/><VALUE name=\"b\"><DEVICESETUP x=\"1\"/></VALUE>")), true },
        { "no values", bytesOf (settingsText ("")), true },
        { "cut short", bytesOf (settingsText ("<VALUE name=\"a\" val=\"1\"/>").dropLastCharacters (20)), false },
        { "empty", {}, false },
        { "another root", bytesOf ("<?xml version=\"1.0\"?><SETTINGS/>"), false },
        { "not XML", bytesOf ("PROP\x01\x02\x03"), false },
        { "unfinished reference in the file", bytesOf (settingsText ("<VALUE name=\"a\" val=\"&#X")), false },
        { "unfinished reference once unescaped", bytesOf (settingsText ("<VALUE name=\"a\" val=\"&lt;a&gt;&amp;#X\"/>")), false },
        { "value nested 20 deep", bytesOf (nested (20)), true },
        { "value nested 200 deep", bytesOf (nested (200)), false },
        { "value mixing text and elements", bytesOf (settingsText ("<VALUE name=\"a\"><b>x<c><d/></c></b></VALUE>")), false },
        { "value text beside an element", bytesOf (settingsText ("<VALUE name=\"a\">x<b/></VALUE>")), false },
        { "not UTF-8", juce::MemoryBlock ("<PROPERTIES><VALUE name=\"a\" val=\"\xff\xfe\"/></PROPERTIES>", 51), false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (qel::platform::isSafeSettingsText (c.bytes), c.safe) << c.name;
}

TEST_F (SettingsFile, AnUnsafeFileIsMovedAsideNeverDeleted)
{
    ASSERT_TRUE (settingsFolder().createDirectory());
    const auto file = settingsFolder().getChildFile ("plugin_ui.settings");
    const auto aside = settingsFolder().getChildFile ("plugin_ui.settings.bad");

    // Nothing there, or a sound file: left as it is.
    EXPECT_TRUE (qel::platform::setAsideUnsafeSettingsFile (file));
    // With no file there, the call still succeeds and creates nothing.
    EXPECT_FALSE (file.exists());
    const auto sound = settingsText ("<VALUE name=\"musicalTyping\" val=\"1\"/>");
    ASSERT_TRUE (file.replaceWithText (sound, false, false, "\n"));
    EXPECT_TRUE (qel::platform::setAsideUnsafeSettingsFile (file));
    EXPECT_EQ (file.loadFileAsString(), sound);

    // Two broken files in turn: each keeps its bytes under a name of its own.
    ASSERT_TRUE (file.replaceWithText ("first broken"));
    EXPECT_TRUE (qel::platform::setAsideUnsafeSettingsFile (file));
    ASSERT_TRUE (file.replaceWithText ("second broken"));
    // The plain ".bad" name is taken by now, so the second file goes under another name matching
    // "plugin_ui.settings*.bad".
    EXPECT_TRUE (qel::platform::setAsideUnsafeSettingsFile (file));
    EXPECT_FALSE (file.exists());
    EXPECT_EQ (aside.loadFileAsString(), "first broken");
    juce::StringArray keptTexts;
    for (const auto& kept : settingsFolder().findChildFiles (juce::File::findFiles, false, "plugin_ui.settings*.bad"))
        keptTexts.add (kept.loadFileAsString());
    // Sorting makes the check independent of the order findChildFiles returns.
    keptTexts.sort (false);
    EXPECT_EQ (keptTexts, juce::StringArray ({ "first broken", "second broken" }));

#if ! JUCE_WINDOWS // FIFOs and links as Linux has them
    // A FIFO with no writer is moved without being opened for reading.
    aside.deleteFile();
    ASSERT_EQ (mkfifo (file.getFullPathName().toRawUTF8(), 0600), 0);
    EXPECT_TRUE (qel::platform::setAsideUnsafeSettingsFile (file));
    struct stat info = {};
    // lstat inspects the entry itself, so S_ISFIFO shows the FIFO was renamed rather than read and
    // copied.
    ASSERT_EQ (lstat (aside.getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_TRUE (S_ISFIFO (info.st_mode));

    // Behind a link, the broken file is moved where it lies: the link stays for the next save.
    const auto kept = testHome().getChildFile ("dotfiles/plugin_ui.settings");
    ASSERT_TRUE (kept.getParentDirectory().createDirectory());
    ASSERT_TRUE (kept.replaceWithText ("broken behind a link"));
    // file no longer exists here, so it becomes a link to kept.
    ASSERT_TRUE (kept.createSymbolicLink (file, true));
    EXPECT_TRUE (qel::platform::setAsideUnsafeSettingsFile (file));
    // The link still names kept even though kept is gone.
    EXPECT_EQ (file.getLinkedTarget().getFullPathName(), kept.getFullPathName());
    EXPECT_FALSE (kept.exists());
    // The broken bytes sit beside the target in dotfiles, not in the settings folder.
    EXPECT_EQ (kept.getSiblingFile ("plugin_ui.settings.bad").loadFileAsString(), "broken behind a link");
#endif
}
