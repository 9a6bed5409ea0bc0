#include "app/StandaloneTest.h"

#include "support/PrivateMachineFolders.h"
#include "support/PrivateNamespaces.h"
#include "support/TestSupport.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <thread>

namespace qel::test
{

namespace
{
constexpr int startTimeoutMs = 30000;
constexpr int quitTimeoutMs = 30000;

/** Each thread of a program by name, with its state and where in the kernel it waits. */
std::string threadStates (pid_t pid)
{
    std::string states;
    for (const auto& task : juce::File ("/proc/" + std::to_string (pid) + "/task").findChildFiles (juce::File::findDirectories, false))
    {
        const auto stat = task.getChildFile ("stat").loadFileAsString();
        states += task.getChildFile ("comm").loadFileAsString().trim().toStdString() + ": "
                  + stat.fromLastOccurrenceOf (") ", false, false).upToFirstOccurrenceOf (" ", false, false).toStdString() + " in "
                  + task.getChildFile ("wchan").loadFileAsString().toStdString() + "\n";
    }
    return states;
}

} // namespace

void StandaloneTest::SetUp()
{
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const auto work = testHome().getChildFile (juce::String (info->test_suite_name()) + "." + info->name()).getNonexistentSibling();
    if (! machineFoldersArePrivate())
    {
        if (PrivateNamespaces::mustBeAllowed())
            FAIL() << whyMachineFoldersAreShared();
        GTEST_SKIP() << "needs a /var/tmp and /dev/shm of its own, but " << whyMachineFoldersAreShared();
    }
    logFolder = work.getChildFile ("logs");
    ASSERT_TRUE (logFolder.createDirectory());

    desktop = std::make_unique<DesktopSession> (logFolder.getFullPathName().toStdString());
    ASSERT_TRUE (desktop->isReady()) << "Xvfb and openbox did not start; see " << logFolder.getFullPathName();
    jack = std::make_unique<JackServer> (logFolder.getFullPathName().toStdString());
    ASSERT_TRUE (jack->isReady()) << "jackd did not start; see " << logFolder.getFullPathName();

    launcher.program = juce::File (QEL_STANDALONE_PROGRAM);
    launcher.display = desktop->displayName();
    launcher.home = work.getChildFile ("home");
    launcher.jackServer = jack->name();
    ASSERT_TRUE (launcher.home.createDirectory());
}

void StandaloneTest::TearDown()
{
    jack.reset();
    desktop.reset();
    // The logs go with the test's HOME; on a failure they are shown first.
    if (HasFailure())
        for (const auto& log : logFolder.findChildFiles (juce::File::findFiles, false, "program-*.log"))
        {
            juce::StringArray lines;
            log.readLines (lines);
            lines.removeRange (0, lines.size() - 40);
            std::cerr << "--- the end of " << log.getFileName() << ":\n"
                      << lines.joinIntoString ("\n") << "\n";
        }
}

std::unique_ptr<OwnedProcess> StandaloneTest::launch (bool withJack)
{
    auto settings = launcher;
    if (! withJack)
        settings.jackServer.clear();
    auto process = settings.start (logFolder, "program-" + std::to_string (++launches));
    EXPECT_NE (process, nullptr);
    return process;
}

std::optional<DesktopSession::Window> StandaloneTest::waitForMainWindow()
{
    auto window = desktop->waitForWindow (windowTitle, startTimeoutMs);
    EXPECT_TRUE (window.has_value()) << "no window titled \"" << windowTitle << "\" appeared";
    return window;
}

std::optional<int> StandaloneTest::quitByCloseRequest (OwnedProcess& program)
{
    const auto window = waitForMainWindow();
    if (! window.has_value())
        return std::nullopt;

    desktop->requestClose (window->id);
    if (const auto status = program.waitForExit (5000))
        return status;

    // Under AddressSanitizer on a fully loaded machine, a request sent the instant the window
    // appeared was now and then never answered (the program idle in its event loop, never told);
    // the cause was not found. It is sent once more, as a user would click again.
    for (const auto& w : desktop->managedWindows())
        if (w.title == windowTitle)
            desktop->requestClose (w.id);
    const auto status = program.waitForExit (quitTimeoutMs);
    if (! status.has_value())
        ADD_FAILURE() << "the program did not quit; its threads:\n"
                      << threadStates (program.pid());
    return status;
}

std::optional<int> StandaloneTest::quitBySignal (OwnedProcess& program, int signal)
{
    program.sendSignal (signal);
    return program.waitForExit (quitTimeoutMs);
}

std::vector<float> StandaloneTest::playThroughProgram (double frequency, double seconds)
{
    JackProbe probe (jack->name(), frequency, 0.25f);
    EXPECT_TRUE (probe.isOpen());
    if (! probe.isOpen())
        return {};

    // The program's ports appear once its audio device has started.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (startTimeoutMs);
    while (probe.ports ("^Qel Tessivox:out_1$").empty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for (std::chrono::milliseconds (20));

    if (! probe.connect ("Qel Tessivox:in_1", "Qel Tessivox:out_1"))
    {
        ADD_FAILURE() << "the program's JACK ports are missing";
        return {};
    }

    // Half a second for the connection and the voices to settle, then the stretch to analyse.
    // A recording across a cycle the server missed (a loaded machine, no real-time scheduling
    // here) holds the server's gap, not the program's sound: it is made again.
    const int settle = (int) (0.5 * probe.sampleRate());
    const int length = (int) (seconds * probe.sampleRate());
    std::vector<float> recording;
    for (int attempt = 0; attempt < 5; ++attempt)
    {
        const int xrunsBefore = probe.xruns();
        recording = probe.record (settle + length, startTimeoutMs);
        if (probe.xruns() == xrunsBefore)
            break;
    }
    EXPECT_EQ ((int) recording.size(), settle + length) << "the JACK server stopped delivering audio";
    if ((int) recording.size() < settle + length)
        return {};
    return { recording.begin() + settle, recording.end() };
}

bool StandaloneTest::writeProgramSettings (const std::map<juce::String, juce::String>& values) const
{
    return writeSettings (launcher.settingsFile(), values);
}

juce::String makeFilterState (const std::map<juce::String, float>& parameters)
{
    auto processor = makeStandaloneProcessor();
    for (const auto& [id, value] : parameters)
        setParameter (*processor, id, value);

    juce::MemoryBlock state;
    processor->getStateInformation (state);
    return state.toBase64Encoding();
}

juce::String makeStateBlock (const juce::String& xml)
{
    juce::MemoryOutputStream block;
    block.writeInt (0x21324356);
    block.writeInt ((int) xml.getNumBytesAsUTF8() + 1);
    block << xml;
    block.writeByte (0);
    return block.getMemoryBlock().toBase64Encoding();
}

std::map<juce::String, float> decodeFilterState (const juce::String& base64State)
{
    juce::MemoryBlock state;
    if (! state.fromBase64Encoding (base64State) || state.getSize() == 0)
        return {};

    // A state that restores must at least carry the parameter tree.
    if (juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize()) == nullptr)
        return {};

    auto processor = makeStandaloneProcessor();
    processor->setStateInformation (state.getData(), (int) state.getSize());

    std::map<juce::String, float> values;
    for (auto* p : processor->getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
            values[ranged->getParameterID()] = getParameter (*processor, ranged->getParameterID());
    return values;
}

double frequencyOfMostPeriods (const std::vector<float>& samples, double sampleRate)
{
    // A cycle the server fills late (a loaded machine, no real-time scheduling here) drops or
    // repeats a period of the program's output. Spread over a recording, such breaks move its
    // loudest frequency by up to a semitone, but they leave most single periods whole.
    std::vector<double> rises;
    for (size_t i = 1; i < samples.size(); ++i)
        if (samples[i - 1] < 0.0f && samples[i] >= 0.0f)
            rises.push_back ((double) i - (double) samples[i] / (double) (samples[i] - samples[i - 1]));
    if (rises.size() < 3)
        return 0.0;

    std::vector<double> periods;
    for (size_t i = 1; i < rises.size(); ++i)
        periods.push_back (rises[i] - rises[i - 1]);
    std::nth_element (periods.begin(), periods.begin() + (long) periods.size() / 2, periods.end());
    return sampleRate / periods[periods.size() / 2];
}

double rms (const std::vector<float>& samples)
{
    double sum = 0.0;
    for (const float s : samples)
        sum += (double) s * s;
    return samples.empty() ? 0.0 : std::sqrt (sum / (double) samples.size());
}

double centsBetween (double frequency, double reference)
{
    return std::abs (1200.0 * std::log2 (frequency / reference));
}

} // namespace qel::test
