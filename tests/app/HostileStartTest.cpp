/*
 * Starts the standalone program with a settings file that is damaged, oversized, of the wrong kind
 * or full of absurd values. Each time it checks that the program still sounds near its input's
 * pitch, quits with status 0 and writes a fresh settings file with a decodable filter state. Each
 * HostileSettings case plants its file at the settings path before the launch and says whether the
 * program must move it aside. A case that writes a regular file returns its text, so that the
 * moved copy can be compared with it. Two further tests cover a settings file whose read fails
 * with an I/O error, which must be left untouched, and a start with no audio server.
 */
#include "app/StandaloneTest.h"

#include <sys/stat.h>
#include <unistd.h>

using namespace qel::test;

namespace
{
// Wraps the given VALUE elements in the PROPERTIES root, so each case differs from a readable file
// only in what it puts inside.
juce::String settingsText (const juce::String& values)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n" + values + "</PROPERTIES>\n";
}

juce::String filterStateValue (const juce::String& base64)
{
    return settingsText ("  <VALUE name=\"filterState\" val=\"" + base64 + "\"/>\n");
}

// Reserves text.length() × times first; for example, "<a>" 200 times gives 600 characters, all
// ASCII here.
juce::String repeated (const juce::String& text, int times)
{
    juce::String result;
    result.preallocateBytes ((size_t) (text.length() * times));
    for (int i = 0; i < times; ++i)
        result << text;
    return result;
}

// One start-up case: its test name, how it plants the file, and whether the program must set that
// file aside.
struct HostileSettings
{
    std::string name;
    /** Puts the hostile thing at the settings path; returns its bytes when it is a regular file. */
    std::function<std::optional<juce::String> (const juce::File&)> prepare;
    /** True when the program must move it aside as "Qel Tessivox.settings.bad". */
    bool setAside;
};

// Replaces whatever is at the path and hands the text back as the bytes a set-aside copy must
// match.
std::optional<juce::String> writeText (const juce::File& file, const juce::String& text)
{
    file.replaceWithText (text, false, false, nullptr);
    return text;
}

std::vector<HostileSettings> hostileSettings()
{
    // A well-formed file with INTERVAL_A at 7; cutting it at half its length leaves it without its
    // closing tags.
    const auto validFile = settingsText ("  <VALUE name=\"filterState\" val=\"" + makeFilterState ({ { "INTERVAL_A", 7.0f } }) + "\"/>\n");

    // The first nine are not usable as a settings file and must be set aside; the rest are
    // well-formed files with bad values inside, which must stay where they are.
    return {
        { "TruncatedFile", [=] (const juce::File& f)
          { return writeText (f, validFile.substring (0, validFile.length() / 2)); },
          true },
        { "NotXml", [] (const juce::File& f)
          { return writeText (f, "PROP\x01\x02 not a settings file\n"); },
          true },
        { "OtherRootElement", [] (const juce::File& f)
          { return writeText (f, "<?xml version=\"1.0\"?><SETTINGS/>"); },
          true },
        { "Fifo",
          [] (const juce::File& f)
          {
              // Opening a FIFO for reading waits for a writer, and none comes.
              mkfifo (f.getFullPathName().toRawUTF8(), 0600);
              // No bytes to compare, so the set-aside copy is only checked to exist.
              return std::nullopt;
          },
          true },
        { "SymlinkToDevZero",
          [] (const juce::File& f)
          {
              // Reading through this link yields zeros without end.
              juce::File ("/dev/zero").createSymbolicLink (f, true);
              return std::nullopt;
          },
          true },
        { "Directory",
          [] (const juce::File& f)
          {
              f.createDirectory();
              return std::nullopt;
          },
          true },
        { "OverFourMegabytes",
          [] (const juce::File& f)
          { return writeText (f, settingsText ("<!--" + juce::String::repeatedString ("x", 5 << 20) + "-->")); },
          true },
        { "ValueThatIsUnsafeXmlOnceUnescaped",
          [] (const juce::File& f)
          { return writeText (f, settingsText ("<VALUE name=\"audioSetup\" val=\"&lt;a&gt;&amp;#X\"/>")); },
          true },
        { "DeeplyNestedValue",
          [] (const juce::File& f)
          {
              // Nesting 200 levels deep inside the VALUE element.
              return writeText (f, settingsText ("<VALUE name=\"audioSetup\">" + repeated ("<a>", 200) + repeated ("</a>", 200) + "</VALUE>"));
          },
          true },
        { "FilterStateWithoutByteCount", [] (const juce::File& f)
          { return writeText (f, filterStateValue ("garbage")); },
          false },
        { "FilterStateWithNegativeByteCount", [] (const juce::File& f)
          { return writeText (f, filterStateValue ("-1.AAAA")); },
          false },
        { "FilterStateWithHugeByteCount", [] (const juce::File& f)
          { return writeText (f, filterStateValue ("99999999999.AAAA")); },
          false },
        { "FilterStateThatIsNotAState", [] (const juce::File& f)
          { return writeText (f, filterStateValue ("12.AAAAAAAAAAAAAAAA")); },
          false },
        { "FilterStateWithDeepXml",
          [] (const juce::File& f)
          {
              // Nesting 50000 levels deep inside the encoded state, far deeper than the audio
              // set-up case.
              return writeText (f, filterStateValue (makeStateBlock ("<Parameters>" + repeated ("<a>", 50000) + repeated ("</a>", 50000) + "</Parameters>")));
          },
          false },
        { "FilterStateEndingInHexReference",
          [] (const juce::File& f)
          { return writeText (f, filterStateValue (makeStateBlock ("<Parameters a=\"&#X"))); },
          false },
        { "FilterStateWithNanValues",
          [] (const juce::File& f)
          {
              // The state block is well formed except that three parameter values are the text
              // "nan".
              return writeText (f, filterStateValue (makeStateBlock ("<Parameters><PARAM id=\"DRYWET\" value=\"nan\"/><PARAM id=\"INPUT_GAIN\" value=\"nan\"/>"
                                                                     "<PARAM id=\"OUTPUT_GAIN\" value=\"nan\"/></Parameters>")));
          },
          false },
        { "AudioSetupWithAbsurdValues",
          [] (const juce::File& f)
          {
              // Device names that do not exist, a NaN rate, a negative buffer size and a channel
              // mask far longer than any device's channel count.
              return writeText (f, settingsText ("<VALUE name=\"audioSetup\"><DEVICESETUP deviceType=\"JACK\" audioOutputDeviceName=\"nowhere\" "
                                                 "audioInputDeviceName=\"nowhere\" audioDeviceRate=\"nan\" audioDeviceBufferSize=\"-5\" "
                                                 "audioDeviceInChans=\"11111111111111111111111111111111111111111\"/></VALUE>"));
          },
          false },
    };
}

// Prints the case's name when gtest reports a failing parameter.
void PrintTo (const HostileSettings& hostile, std::ostream* out)
{
    *out << hostile.name;
}

class HostileStart : public StandaloneTest,
                     public ::testing::WithParamInterface<HostileSettings>
{
};
} // namespace

TEST_P (HostileStart, TheProgramStartsWithDefaultsKeepsWorkingAndKeepsTheFile)
{
    const auto file = launcher.settingsFile();
    // The settings folder may not exist yet in a fresh home.
    ASSERT_TRUE (file.getParentDirectory().createDirectory());
    const auto original = GetParam().prepare (file);

    auto program = launch();
    ASSERT_TRUE (waitForMainWindow().has_value());

    // Output above 0.1 RMS and within 25 cents of the 220 Hz input shows the program ran on rather
    // than stopping or going silent.
    const auto output = playThroughProgram (220.0, 0.5);
    EXPECT_GT (rms (output), 0.1);
    EXPECT_LT (centsBetween (frequencyOfMostPeriods (output, 48000.0), 220.0), 25.0);

    EXPECT_EQ (quitByCloseRequest (*program), 0);

    // A fresh settings file with the state the program ran with.
    const auto saved = settings();
    ASSERT_EQ (saved.count ("filterState"), 1u);
    EXPECT_FALSE (decodeFilterState (saved.at ("filterState")).empty());

    const auto aside = file.getSiblingFile ("Qel Tessivox.settings.bad");
    // lstat does not follow links, so a moved-aside symlink counts as present in its own right.
    // Existence must match setAside both ways: a kept file must leave no copy behind.
    struct stat info = {};
    EXPECT_EQ (lstat (aside.getFullPathName().toRawUTF8(), &info) == 0, GetParam().setAside);
    // Only cases that wrote a regular file return its bytes, so only those can be compared.
    if (GetParam().setAside && original.has_value())
    {
        EXPECT_EQ (aside.loadFileAsString(), *original);
    }
}

// Each instance is named after its case.
INSTANTIATE_TEST_SUITE_P (StartUp, HostileStart, ::testing::ValuesIn (hostileSettings()),
                          [] (const auto& hostile)
                          { return hostile.param.name; });

TEST_F (StandaloneTest, ASettingsFileThatCannotBeReadIsNeitherSetAsideNorWrittenOver)
{
    // A regular file whose first read fails with an I/O error, for root as for anyone.
    const auto file = launcher.settingsFile();
    ASSERT_TRUE (file.getParentDirectory().createDirectory());
    // Because the path is a link, the checks after the quit can tell it apart from a file written
    // over it.
    ASSERT_TRUE (juce::File ("/proc/self/mem").createSymbolicLink (file, true));

    auto program = launch();
    ASSERT_TRUE (waitForMainWindow().has_value());
    const auto output = playThroughProgram (220.0, 0.5);
    EXPECT_GT (rms (output), 0.1) << "the program does not run on its defaults";

    // Past the save that follows a change by 3 s, then the save at the quit.
    juce::Thread::sleep (3500);
    EXPECT_EQ (quitByCloseRequest (*program), 0);

    // The same link to the same target, and no *.bad file beside it: neither save replaced it and
    // nothing was moved aside.
    EXPECT_TRUE (file.isSymbolicLink());
    EXPECT_EQ (file.getLinkedTarget(), juce::File ("/proc/self/mem"));
    EXPECT_EQ (file.getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*.bad"), 0);
}

TEST_F (StandaloneTest, WithoutAnyAudioServerTheProgramStillStartsAndQuitsCleanly)
{
    auto program = launch (false);
    ASSERT_TRUE (waitForMainWindow().has_value());
    EXPECT_EQ (quitByCloseRequest (*program), 0);

    // Even without an audio server, the quit still writes a decodable filter state.
    const auto saved = settings();
    ASSERT_EQ (saved.count ("filterState"), 1u);
    EXPECT_FALSE (decodeFilterState (saved.at ("filterState")).empty());
}
