#include "editor/UiSettings.h"
#include "platform/SettingsFileGuard.h"
#include "platform/SettingsFileWriter.h"

#include "support/OwnedProcess.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace qel::test;

namespace
{
juce::PropertiesFile::Options neverSavedByTheFramework()
{
    juce::PropertiesFile::Options options;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    options.doNotSave = true;
    options.millisecondsBeforeSaving = -1;
    return options;
}

juce::File settingsFolder()
{
    return testHome().getChildFile (".config/Qel");
}

juce::MemoryBlock bytesOf (const juce::String& text)
{
    return { text.toRawUTF8(), text.getNumBytesAsUTF8() };
}

juce::String settingsText (const juce::String& values)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n" + values + "</PROPERTIES>\n";
}

struct SettingsFile : ::testing::Test
{
    void SetUp() override { clearUserFolders(); }
};
} // namespace

TEST_F (SettingsFile, IsWrittenInTheFrameworksFormatAndReadBackAsItWas)
{
    const auto file = settingsFolder().getChildFile ("Qel Tessivox.settings");
    const juce::String deviceSetup ("<DEVICESETUP deviceType=\"JACK\" audioOutputDeviceName=\"system\"/>");
    {
        juce::PropertiesFile settings (file, neverSavedByTheFramework());
        settings.setValue ("audioSetup", deviceSetup);
        settings.setValue ("shouldMuteInput", "");
        settings.setValue ("windowX", 200);
        ASSERT_TRUE (qel::platform::writeSettingsFile (settings));
        EXPECT_FALSE (settings.needsToBeSaved());

        const auto text = file.loadFileAsString();
        EXPECT_TRUE (text.contains ("<VALUE name=\"audioSetup\">")) << text; // stored as XML, as the framework does
        EXPECT_TRUE (qel::platform::isSafeSettingsText (bytesOf (text)));

        // Text the XML reader must not see is stored as text, without ever being parsed.
        settings.setValue ("lastNote", "<a>&#X");
        ASSERT_TRUE (qel::platform::writeSettingsFile (settings));
    }

    juce::PropertiesFile reread (file, neverSavedByTheFramework());
    EXPECT_EQ (reread.getValue ("audioSetup"), deviceSetup);
    EXPECT_TRUE (reread.containsKey ("shouldMuteInput"));
    EXPECT_EQ (reread.getValue ("shouldMuteInput"), "");
    EXPECT_EQ (reread.getIntValue ("windowX"), 200);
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
        const ScopedFileSizeLimit limit ((rlim_t) before.length() + 100);
        EXPECT_FALSE (qel::platform::writeSettingsFile (settings));
    }
    EXPECT_EQ (file.loadFileAsString(), before);
    EXPECT_TRUE (settings.needsToBeSaved());
    EXPECT_EQ (settingsFolder().getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*"), 1);
    EXPECT_EQ (settingsFolder().getNumberOfChildFiles (juce::File::findFiles, ".*"), 0) << "a temporary file was left behind";

    ASSERT_TRUE (qel::platform::writeSettingsFile (settings));
    EXPECT_EQ (juce::PropertiesFile (file, neverSavedByTheFramework()).getValue ("filterState").length(), 3000);
}

TEST_F (SettingsFile, OnlyTextTheFrameworkReadsSafelyPassesTheGuard)
{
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
    EXPECT_FALSE (file.exists());
    const auto sound = settingsText ("<VALUE name=\"musicalTyping\" val=\"1\"/>");
    ASSERT_TRUE (file.replaceWithText (sound, false, false, "\n"));
    EXPECT_TRUE (qel::platform::setAsideUnsafeSettingsFile (file));
    EXPECT_EQ (file.loadFileAsString(), sound);

    // Two broken files in turn: each keeps its bytes under a name of its own.
    ASSERT_TRUE (file.replaceWithText ("first broken"));
    EXPECT_TRUE (qel::platform::setAsideUnsafeSettingsFile (file));
    ASSERT_TRUE (file.replaceWithText ("second broken"));
    EXPECT_TRUE (qel::platform::setAsideUnsafeSettingsFile (file));
    EXPECT_FALSE (file.exists());
    EXPECT_EQ (aside.loadFileAsString(), "first broken");
    juce::StringArray keptTexts;
    for (const auto& kept : settingsFolder().findChildFiles (juce::File::findFiles, false, "plugin_ui.settings*.bad"))
        keptTexts.add (kept.loadFileAsString());
    keptTexts.sort (false);
    EXPECT_EQ (keptTexts, juce::StringArray ({ "first broken", "second broken" }));

    // A FIFO with no writer is moved without being opened for reading.
    aside.deleteFile();
    ASSERT_EQ (mkfifo (file.getFullPathName().toRawUTF8(), 0600), 0);
    EXPECT_TRUE (qel::platform::setAsideUnsafeSettingsFile (file));
    struct stat info = {};
    ASSERT_EQ (lstat (aside.getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_TRUE (S_ISFIFO (info.st_mode));
}

/** False where a file's mode does not stop this process reading it: for root, and for a user in a
    user namespace of its own, which may override the modes of its own files. */
bool fileModesBindThisProcess()
{
    const juce::TemporaryFile probe;
    if (! probe.getFile().replaceWithText ("probe") || chmod (probe.getFile().getFullPathName().toRawUTF8(), 0) != 0)
        return false;

    const int fd = open (probe.getFile().getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0)
        close (fd);
    return fd < 0;
}

/** Settings files that cannot be read now, each put in place by a function; one that needs file
    modes to bind is left out where they do not. */
std::vector<std::pair<const char*, std::function<bool (const juce::File&)>>> unreadableFiles()
{
    std::vector<std::pair<const char*, std::function<bool (const juce::File&)>>> cases {
        // A regular file whose first read fails with an I/O error, for root as for anyone.
        { "read fails", [] (const juce::File& f)
          { return juce::File ("/proc/self/mem").createSymbolicLink (f, true); } },
    };
    if (fileModesBindThisProcess())
        cases.push_back ({ "no permission", [] (const juce::File& f)
                           { return f.replaceWithText (settingsText ("<VALUE name=\"musicalTyping\" val=\"1\"/>"))
                                    && chmod (f.getFullPathName().toRawUTF8(), 0) == 0; } });
    return cases;
}

juce::String describe (const juce::File& file)
{
    struct stat info = {};
    if (lstat (file.getFullPathName().toRawUTF8(), &info) != 0)
        return "missing";
    return S_ISLNK (info.st_mode) ? "link to " + file.getLinkedTarget().getFullPathName()
                                  : "mode " + juce::String ((int) (info.st_mode & 0777)) + ", " + juce::String (info.st_size) + " bytes";
}

TEST_F (SettingsFile, AFileThatCannotBeReadIsLeftAsItIsAndNeverWrittenOver)
{
    ASSERT_TRUE (settingsFolder().createDirectory());
    const auto file = qel::ui::getUiSettingsOptions().getDefaultFile();
    ASSERT_EQ (file.getParentDirectory(), settingsFolder());

    for (const auto& [name, makeUnreadable] : unreadableFiles())
    {
        SCOPED_TRACE (name);
        clearUserFolders();
        ASSERT_TRUE (settingsFolder().createDirectory());
        ASSERT_TRUE (makeUnreadable (file));
        const auto before = describe (file);

        EXPECT_FALSE (qel::platform::setAsideUnsafeSettingsFile (file));
        EXPECT_EQ (qel::ui::openUiSettings(), nullptr);
        EXPECT_FALSE (qel::ui::readUiBool (qel::ui::musicalTypingKey));
        qel::ui::writeUiValue (qel::ui::onboardingDoneKey, true);

        EXPECT_EQ (describe (file), before);
        EXPECT_EQ (settingsFolder().getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*.bad"), 0);
        chmod (file.getFullPathName().toRawUTF8(), 0600);
    }
}

// Runs on its own, and inside the next test under strace.
TEST_F (SettingsFile, TheThreeFilesAreWrittenByTheirOwnWriters)
{
    qel::ui::writeUiValue (qel::ui::musicalTypingKey, true);
    EXPECT_TRUE (qel::ui::readUiBool (qel::ui::musicalTypingKey));

    juce::PropertiesFile settings (settingsFolder().getChildFile ("Qel Tessivox.settings"), neverSavedByTheFramework());
    settings.setValue ("windowX", 200);
    EXPECT_TRUE (qel::platform::writeSettingsFile (settings));

    const auto processor = makeStandaloneProcessor();
    EXPECT_TRUE (processor->saveMappingsFile());
    EXPECT_TRUE (getMappingsFile().existsAsFile());
}

TEST_F (SettingsFile, EachFileReachesTheDiskBeforeItsRenameAndItsFolderAfterIt)
{
    if (! juce::File ("/usr/bin/strace").existsAsFile())
        GTEST_SKIP() << "needs strace";

    const auto log = testHome().getChildFile ("strace.log");
    const std::string self = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName().toStdString();
    // LeakSanitizer cannot run under a tracer; the writers run untraced, leaks checked, in the test above.
    const auto* sanitizerOptions = std::getenv ("ASAN_OPTIONS");
    const OwnedProcess::Environment environment { { "ASAN_OPTIONS", std::string (sanitizerOptions != nullptr ? sanitizerOptions : "") + ":detect_leaks=0" } };
    std::string output;
    const auto status = OwnedProcess::run ({ "strace", "-f", "-qq", "-y", "-e", "trace=fsync,fdatasync,rename,renameat,renameat2",
                                             "-o", log.getFullPathName().toStdString(), self,
                                             "--gtest_filter=SettingsFile.TheThreeFilesAreWrittenByTheirOwnWriters" },
                                           environment, &output, 60000);
    ASSERT_EQ (status, 0) << output;

    // The calls in order, each as a name and the paths it names.
    juce::StringArray calls;
    calls.addLines (log.loadFileAsString());
    const auto quotedPaths = [] (const juce::String& call)
    {
        juce::StringArray paths;
        for (auto rest = call; rest.containsChar ('"');)
        {
            const auto path = rest.fromFirstOccurrenceOf ("\"", false, false).upToFirstOccurrenceOf ("\"", false, false);
            paths.add (path);
            rest = rest.fromFirstOccurrenceOf ("\"" + path + "\"", false, false);
        }
        return paths;
    };
    const auto flushOf = [&] (const juce::String& path, int from, int to)
    {
        for (int i = from; i < to; ++i)
            if (calls[i].contains ("sync(") && calls[i].contains ("<" + path + ">"))
                return true;
        return false;
    };

    // The program under strace has a HOME of its own: its files are known by their folder's tail.
    int filesChecked = 0;
    for (const juce::String name : { "plugin_ui.settings", "Qel Tessivox.settings", "midi_mappings.qelmap" })
    {
        SCOPED_TRACE (name);
        for (int i = 0; i < calls.size(); ++i)
        {
            const auto paths = quotedPaths (calls[i]);
            if (! calls[i].contains ("rename") || paths.size() != 2 || ! paths[1].endsWith ("/.config/Qel/" + name))
                continue;

            // The folder's flush comes before the next rename of this process.
            int next = i + 1;
            while (next < calls.size() && ! calls[next].contains ("rename"))
                ++next;
            EXPECT_TRUE (flushOf (paths[0], 0, i)) << "the new file was not flushed before the rename";
            EXPECT_TRUE (flushOf (paths[1].dropLastCharacters (name.length() + 1), i + 1, next))
                << "the folder was not flushed after the rename";
            ++filesChecked;
        }
    }
    EXPECT_EQ (filesChecked, 3) << log.loadFileAsString();
}
