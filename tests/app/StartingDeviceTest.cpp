#include "app/StandaloneTest.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <thread>

using namespace qel::test;

namespace
{
constexpr int deviceTimeoutMs = 30000;

/** How the ALSA stand-in device is set up for a start. */
enum class StandIn
{
    /** A device that opens and throws away what it plays. */
    plays,
    /** The same, leaving a file trace once it has been opened to play: it pipes what it plays
        through a command, which the device starts as it opens. Only for a device that should not
        open: a pipe can hold up the device's thread on a loaded machine, and then the framework
        closes the device under the thread's feet. */
    traced,
    /** No such device, as a card unplugged. */
    away
};

/** ALSA devices of the test's own HOME (the machine has no sound card): the stand-in, which is
    also ALSA's default, and a card that does not open, as a card that JACK holds. */
juce::String alsaDevices (StandIn standIn, const juce::File& trace)
{
    const juce::String pipe = "    type file\n"
                              "    slave.pcm \"null\"\n"
                              "    file \"|touch '"
                              + trace.getFullPathName() + "'; exec cat >/dev/null\"\n    format \"raw\"\n";
    const juce::String device = "pcm.stand_in {\n" + (standIn == StandIn::traced ? pipe : juce::String ("    type null\n"))
                                + "    hint { show on; description \"Stand-in\" }\n"
                                  "}\n"
                                  "pcm.!default {\n"
                                  "    type plug\n"
                                  "    slave.pcm \"stand_in\"\n"
                                  "}\n";
    const juce::String busyCard = "pcm.busy_card {\n"
                                  "    type hw\n"
                                  "    card 7\n"
                                  "    hint { show on; description \"Busy card\" }\n"
                                  "}\n";
    return (standIn != StandIn::away ? device : juce::String()) + busyCard;
}

struct StartingDevice
{
    const char* name;
    /** The set-up saved earlier; none on a first start. */
    const char* saved;
    bool jackRuns;
    /** The device type the program plays through. */
    const char* playsThrough;
    /** The type of the set-up stored after the run ("" for none); null when it is the saved one. */
    const char* storedType;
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

bool waitFor (const std::function<bool()>& condition)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (deviceTimeoutMs);
    while (! condition() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for (std::chrono::milliseconds (50));
    return condition();
}

// JUCE's ALSA device runs a thread of this name while it is open.
const std::string alsaThread = "JUCE ALSA";

juce::String alsaSetup (const juce::String& input, const juce::String& output, const juce::String& more = {})
{
    return "<DEVICESETUP deviceType=\"ALSA\" audioOutputDeviceName=\"" + output + "\" audioInputDeviceName=\"" + input + "\"" + more + "/>";
}

class StartingDeviceTest : public StandaloneTest
{
protected:
    void SetUp() override
    {
        StandaloneTest::SetUp();
        trace = logFolder.getSiblingFile ("stand-in-opened");
    }

    bool useAlsaDevices (StandIn standIn) const
    {
        return launcher.home.getChildFile (".asoundrc").replaceWithText (alsaDevices (standIn, trace));
    }

    /** The program plays through JACK on the default channels (its first input and its outputs on
        the server's first ones), and the stand-in has not been opened. */
    void expectPlayingThroughJack (pid_t program)
    {
        EXPECT_GT (rms (playThroughProgram (220.0, 0.5)), 0.1);
        JackProbe probe (jack->name(), 220.0, 0.0f);
        ASSERT_TRUE (probe.isOpen());
        const auto connected = [&] (const std::string& port, const std::string& to)
        {
            return waitFor ([&]
                            {
                                const auto all = probe.connections (port);
                                return std::find (all.begin(), all.end(), to) != all.end(); });
        };
        EXPECT_TRUE (connected ("Qel Tessivox:in_1", "system:capture_1"));
        EXPECT_TRUE (connected ("Qel Tessivox:out_1", "system:playback_1"));
        EXPECT_TRUE (connected ("Qel Tessivox:out_2", "system:playback_2"));
        EXPECT_FALSE (hasThread (program, alsaThread));
        EXPECT_FALSE (trace.exists()) << "an ALSA device was opened before the fallback";
    }

    /** The program plays through the ALSA stand-in and has no JACK ports. */
    void expectPlayingThroughAlsa (pid_t program, bool jackRuns)
    {
        EXPECT_TRUE (waitFor ([&]
                              { return hasThread (program, alsaThread); }));
        if (jackRuns)
        {
            JackProbe probe (jack->name(), 220.0, 0.0f);
            ASSERT_TRUE (probe.isOpen());
            EXPECT_TRUE (probe.ports ("^Qel Tessivox:").empty());
        }
    }

    std::unique_ptr<juce::XmlElement> storedSetup() const
    {
        const auto saved = settings();
        EXPECT_EQ (saved.count ("audioSetup"), 1u);
        return saved.count ("audioSetup") == 1 ? juce::parseXML (saved.at ("audioSetup")) : nullptr;
    }

    juce::File trace;
};

class StartingDevices : public StartingDeviceTest,
                        public ::testing::WithParamInterface<StartingDevice>
{
};

::testing::AssertionResult isEquivalent (const juce::XmlElement* stored, const juce::String& expected)
{
    const auto xml = juce::parseXML (expected);
    if (stored != nullptr && xml != nullptr && stored->isEquivalentTo (xml.get(), false))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "stored " << (stored != nullptr ? stored->toString (juce::XmlElement::TextFormat().singleLine()) : "nothing")
                                         << ", expected " << expected;
}
/** The device manager records an opened set-up afresh: the rate as a decimal, for example. */
::testing::AssertionResult holdsSetUp (const juce::XmlElement* stored, const juce::String& expected)
{
    const auto xml = juce::parseXML (expected);
    for (int i = 0; stored != nullptr && xml != nullptr && i < xml->getNumAttributes(); ++i)
    {
        const auto& name = xml->getAttributeName (i);
        const auto& value = xml->getAttributeValue (i);
        if (stored->getStringAttribute (name) != value && ! (value.containsOnly ("0123456789") && stored->getDoubleAttribute (name) == value.getDoubleValue()))
            return ::testing::AssertionFailure() << name << " is " << stored->getStringAttribute (name) << ", expected " << value;
    }
    if (stored != nullptr && xml != nullptr)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "nothing stored";
}
} // namespace

TEST_P (StartingDevices, PlayThroughTheSavedDeviceOrTheFallbackAndKeepTheSavedSetUp)
{
    const auto& start = GetParam();
    const bool playsThroughJack = juce::String (start.playsThrough) == "JACK";
    ASSERT_TRUE (useAlsaDevices (playsThroughJack ? StandIn::traced : StandIn::plays));
    if (start.saved != nullptr)
    {
        ASSERT_TRUE (writeProgramSettings ({ { "audioSetup", start.saved } }));
    }

    auto program = launch (start.jackRuns);
    ASSERT_TRUE (waitForMainWindow().has_value());

    if (playsThroughJack)
        expectPlayingThroughJack (program->pid());
    else
        expectPlayingThroughAlsa (program->pid(), start.jackRuns);

    EXPECT_EQ (quitByCloseRequest (*program), 0);
    if (playsThroughJack)
    {
        EXPECT_FALSE (trace.exists()) << "an ALSA device was opened before the fallback";
    }

    const auto stored = storedSetup();
    if (start.storedType == nullptr)
        EXPECT_TRUE (isEquivalent (stored.get(), start.saved));
    else
        EXPECT_EQ (stored != nullptr ? stored->getStringAttribute ("deviceType") : juce::String(), start.storedType);
}

// The gone device's set-up names its rate, buffer and channels (the second input and the second
// output, where the test plays in and listens): the fallback opens on its own.
INSTANTIATE_TEST_SUITE_P (
    StartUp, StartingDevices,
    ::testing::Values (
        StartingDevice { "FirstStartWithJackRunning", nullptr, true, "JACK", "JACK" },
        StartingDevice { "FirstStartWithoutJack", nullptr, false, "ALSA", "" },
        StartingDevice { "SavedAlsaDeviceThatWorksBesideJack", R"(<DEVICESETUP deviceType="ALSA" audioOutputDeviceName="Stand-in" audioInputDeviceName="Stand-in"/>)", true, "ALSA", "ALSA" },
        StartingDevice { "SavedSetUpThatNamesNoDevice", R"(<DEVICESETUP deviceType="ALSA" audioOutputDeviceName="" audioInputDeviceName=""/>)", true, "JACK", "JACK" },
        StartingDevice { "SavedDeviceThatIsGone", R"(<DEVICESETUP deviceType="ALSA" audioOutputDeviceName="Gone Interface" audioInputDeviceName="Gone Interface"/>)", true, "JACK", nullptr },
        StartingDevice { "SavedOutputGoneInputPresent", R"(<DEVICESETUP deviceType="ALSA" audioOutputDeviceName="Gone Interface" audioInputDeviceName="Stand-in"/>)", true, "JACK", nullptr },
        StartingDevice { "SavedDeviceThatDoesNotOpen", R"(<DEVICESETUP deviceType="ALSA" audioOutputDeviceName="Busy card" audioInputDeviceName="Busy card"/>)", true, "JACK", nullptr },
        StartingDevice { "SavedDeviceThatDoesNotOpenWithoutJack", R"(<DEVICESETUP deviceType="ALSA" audioOutputDeviceName="Busy card" audioInputDeviceName="Busy card"/>)", false, "ALSA", nullptr },
        StartingDevice { "OneNameFormWithItsOwnRateBufferAndChannels",
                         R"(<DEVICESETUP deviceType="ALSA" audioDeviceName="Gone Interface" audioDeviceRate="96000" audioDeviceBufferSize="1024" audioDeviceInChans="10" audioDeviceOutChans="10"/>)",
                         true, "JACK", nullptr }),
    [] (const auto& start)
    { return std::string (start.param.name); });

// A start while the JACK server is down plays through ALSA and keeps the JACK set-up, which the
// next start with the server up opens again.
TEST_F (StartingDeviceTest, AJackSetUpOutlivesAStartWithoutTheServer)
{
    ASSERT_TRUE (useAlsaDevices (StandIn::traced));
    auto first = launch (true);
    ASSERT_TRUE (waitForMainWindow().has_value());
    expectPlayingThroughJack (first->pid());
    EXPECT_EQ (quitByCloseRequest (*first), 0);
    const auto jackSetup = storedSetup();
    ASSERT_NE (jackSetup, nullptr);
    ASSERT_EQ (jackSetup->getStringAttribute ("deviceType"), "JACK");
    const auto jackSetupText = jackSetup->toString (juce::XmlElement::TextFormat().singleLine());

    jack.reset();
    ASSERT_TRUE (useAlsaDevices (StandIn::plays));
    auto second = launch (false);
    ASSERT_TRUE (waitForMainWindow().has_value());
    expectPlayingThroughAlsa (second->pid(), false);
    EXPECT_EQ (quitByCloseRequest (*second), 0);
    EXPECT_TRUE (isEquivalent (storedSetup().get(), jackSetupText));

    ASSERT_TRUE (useAlsaDevices (StandIn::traced));
    jack = std::make_unique<JackServer> (logFolder.getFullPathName().toStdString());
    ASSERT_TRUE (jack->isReady());
    launcher.jackServer = jack->name();
    auto third = launch (true);
    ASSERT_TRUE (waitForMainWindow().has_value());
    expectPlayingThroughJack (third->pid());
    EXPECT_EQ (quitByCloseRequest (*third), 0);
    EXPECT_TRUE (isEquivalent (storedSetup().get(), jackSetupText));
}

// A card unplugged for one start: the set-up keeps its device, channels, rate and buffer size, and
// the next start with the card back opens it.
TEST_F (StartingDeviceTest, AnAlsaSetUpOutlivesAStartWithoutItsCard)
{
    const auto standIn = alsaSetup ("Stand-in", "Stand-in", " audioDeviceRate=\"48000\" audioDeviceBufferSize=\"256\" audioDeviceInChans=\"1\" audioDeviceOutChans=\"11\"");
    ASSERT_TRUE (writeProgramSettings ({ { "audioSetup", standIn } }));

    ASSERT_TRUE (useAlsaDevices (StandIn::away));
    auto unplugged = launch (true);
    ASSERT_TRUE (waitForMainWindow().has_value());
    expectPlayingThroughJack (unplugged->pid());
    EXPECT_EQ (quitByCloseRequest (*unplugged), 0);
    EXPECT_TRUE (isEquivalent (storedSetup().get(), standIn));

    ASSERT_TRUE (useAlsaDevices (StandIn::plays));
    auto pluggedIn = launch (true);
    ASSERT_TRUE (waitForMainWindow().has_value());
    expectPlayingThroughAlsa (pluggedIn->pid(), true);
    EXPECT_EQ (quitByCloseRequest (*pluggedIn), 0);
    EXPECT_TRUE (holdsSetUp (storedSetup().get(), standIn));
}

// Every JACK card is "system": a start on a card with fewer capture ports is the saved device
// with a channel away. It plays on the default input, and the choice opens again on the next
// start whose card has it.
TEST_F (StartingDeviceTest, AnInputChoiceOutlivesAStartOnACardWithoutIt)
{
    const juce::String thirdInput ("<DEVICESETUP deviceType=\"JACK\" audioOutputDeviceName=\"system\" audioInputDeviceName=\"system\" "
                                   "audioDeviceInChans=\"100\" audioDeviceOutChans=\"11\"/>");
    ASSERT_TRUE (writeProgramSettings ({ { "audioSetup", thirdInput } }));

    const auto programPortsOf = [this] (const std::string& port)
    {
        JackProbe probe (jack->name(), 220.0, 0.0f);
        std::vector<std::string> found;
        for (const auto& p : probe.connections (port))
            if (p.rfind ("Qel Tessivox:", 0) == 0)
                found.push_back (p);
        return found;
    };

    for (const int capturePorts : { 4, 2, 4 })
    {
        SCOPED_TRACE (std::to_string (capturePorts) + " capture ports");
        jack.reset();
        jack = std::make_unique<JackServer> (logFolder.getFullPathName().toStdString(), JackServer::Settings { 48000, 128, capturePorts, 2 });
        ASSERT_TRUE (jack->isReady());
        launcher.jackServer = jack->name();

        auto program = launch();
        ASSERT_TRUE (waitForMainWindow().has_value());
        if (capturePorts == 4)
        {
            EXPECT_TRUE (waitFor ([&]
                                  { return ! programPortsOf ("system:capture_3").empty(); }))
                << "the third input is not open";
            EXPECT_TRUE (programPortsOf ("system:capture_1").empty());
        }
        else
        {
            EXPECT_GT (rms (playThroughProgram (220.0, 0.5)), 0.1) << "the program does not play on the default input";
        }
        EXPECT_EQ (quitByCloseRequest (*program), 0);

        const auto stored = storedSetup();
        ASSERT_NE (stored, nullptr);
        EXPECT_EQ (stored->getStringAttribute ("audioDeviceInChans"), "100");
        EXPECT_EQ (stored->getStringAttribute ("deviceType"), "JACK");
    }
}
