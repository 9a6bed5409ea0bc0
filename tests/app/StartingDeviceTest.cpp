#include "app/StandaloneTest.h"

#include <chrono>
#include <fstream>
#include <thread>

using namespace qel::test;

namespace
{
// ALSA devices of the test's own HOME (the machine has no sound card): one that opens and throws
// away what it plays, and one on a card that does not open, as a card that JACK holds.
constexpr const char* alsaDevices = R"(pcm.stand_in {
    type null
    hint { show on; description "Stand-in" }
}
pcm.busy_card {
    type hw
    card 7
    hint { show on; description "Busy card" }
}
)";

constexpr int deviceTimeoutMs = 30000;

struct StartingDevice
{
    const char* name;
    /** The ALSA device a set-up saved earlier names; none on a first start. */
    const char* savedAlsaDevice;
    bool jackRuns;
    /** The device type the program plays through, and the one it stores ("" for nothing). */
    const char* playsThrough;
    const char* stored;
};

void PrintTo (const StartingDevice& start, std::ostream* out)
{
    *out << start.name;
}

/** Whether a thread of the process bears the name. */
bool hasThread (pid_t pid, const std::string& name)
{
    for (const auto& task : juce::File ("/proc/" + std::to_string (pid) + "/task").findChildFiles (juce::File::findDirectories, false))
    {
        std::ifstream comm (task.getChildFile ("comm").getFullPathName().toStdString());
        if (std::string line; std::getline (comm, line) && line == name)
            return true;
    }
    return false;
}

bool waitForThread (pid_t pid, const std::string& name)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (deviceTimeoutMs);
    while (! hasThread (pid, name) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for (std::chrono::milliseconds (50));
    return hasThread (pid, name);
}

class StartingDeviceTest : public StandaloneTest,
                           public ::testing::WithParamInterface<StartingDevice>
{
};
} // namespace

TEST_P (StartingDeviceTest, PlaysThroughJackWhenNoSavedDeviceCanBeUsedAndKeepsASavedOneThatWorks)
{
    const auto& start = GetParam();
    ASSERT_TRUE (launcher.home.getChildFile (".asoundrc").replaceWithText (alsaDevices));
    if (start.savedAlsaDevice != nullptr)
    {
        const juce::String device (start.savedAlsaDevice);
        ASSERT_TRUE (writeProgramSettings (
            { { "audioSetup", "<DEVICESETUP deviceType=\"ALSA\" audioOutputDeviceName=\"" + device + "\" audioInputDeviceName=\"" + device + "\"/>" } }));
    }

    auto program = launch (start.jackRuns);
    ASSERT_TRUE (waitForMainWindow().has_value());

    // JUCE's ALSA device runs a thread of this name while it is open.
    const std::string alsaThread = "JUCE ALSA";
    if (juce::String (start.playsThrough) == "JACK")
    {
        EXPECT_GT (rms (playThroughProgram (220.0, 0.5)), 0.1);
        EXPECT_FALSE (hasThread (program->pid(), alsaThread));
    }
    else
    {
        EXPECT_TRUE (waitForThread (program->pid(), alsaThread));
        if (start.jackRuns)
        {
            JackProbe probe (jack->name(), 220.0, 0.0f);
            ASSERT_TRUE (probe.isOpen());
            EXPECT_TRUE (probe.ports ("^Qel Tessivox:").empty());
        }
    }

    EXPECT_EQ (quitByCloseRequest (*program), 0);

    const auto saved = settings();
    ASSERT_EQ (saved.count ("audioSetup"), 1u);
    const auto stored = juce::parseXML (saved.at ("audioSetup"));
    EXPECT_EQ (stored != nullptr ? stored->getStringAttribute ("deviceType") : juce::String(), start.stored) << saved.at ("audioSetup");
}

INSTANTIATE_TEST_SUITE_P (
    StartUp, StartingDeviceTest,
    ::testing::Values (StartingDevice { "FirstStartWithJackRunning", nullptr, true, "JACK", "JACK" },
                       StartingDevice { "FirstStartWithoutJack", nullptr, false, "ALSA", "" },
                       StartingDevice { "SavedAlsaDeviceThatWorksBesideJack", "Stand-in", true, "ALSA", "ALSA" },
                       StartingDevice { "SavedDeviceThatIsGone", "Gone Interface", true, "JACK", "JACK" },
                       StartingDevice { "SavedDeviceThatDoesNotOpen", "Busy card", true, "JACK", "JACK" }),
    [] (const auto& start)
    { return std::string (start.param.name); });
