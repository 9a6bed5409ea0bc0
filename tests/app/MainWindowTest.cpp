#include "app/MainWindow.h"

#include "app/StandaloneTest.h"
#include "editor/AudioMidiPanel.h"
#include "editor/QelHarmonizerPluginAudioProcessorEditor.h"
#include "editor/UiSettings.h"
#include "support/DesktopSession.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <jack/jack.h>

using namespace qel::test;

namespace
{
std::vector<juce::Component*> descendantsOf (juce::Component& parent)
{
    std::vector<juce::Component*> all;
    for (auto* child : parent.getChildren())
    {
        all.push_back (child);
        const auto below = descendantsOf (*child);
        all.insert (all.end(), below.begin(), below.end());
    }
    return all;
}

bool showsInputMutedNotice (juce::Component& window)
{
    for (auto* c : descendantsOf (window))
        if (auto* label = dynamic_cast<juce::Label*> (c); label != nullptr && label->getText() == "Audio input is muted to avoid feedback loop")
            return label->isShowing();
    return false;
}

void ignoreJackErrors (const char*) {}

/** The desktop that windows of this process appear on. It lives until the process ends, because
    the framework keeps its connection to the display open until after the tests. */
DesktopSession& desktop()
{
    static DesktopSession session (testHome().getFullPathName().toStdString());
    return session;
}

/** Counts the connections a JACK server makes to one port: the program's device connects its
    ports afresh each time it opens, and each of those opens is heard as a dropout. */
class JackConnectionCount
{
public:
    JackConnectionCount (const std::string& serverName, std::string portName)
        : port (std::move (portName))
    {
        jack_status_t status {};
        client = jack_client_open ("qelcount", (jack_options_t) (JackNoStartServer | JackServerName), &status, serverName.c_str());
        if (client != nullptr && (jack_set_port_connect_callback (client, &JackConnectionCount::noteConnection, this) != 0 || jack_activate (client) != 0))
        {
            jack_client_close (client);
            client = nullptr;
        }
    }

    ~JackConnectionCount()
    {
        if (client != nullptr)
            jack_client_close (client);
    }

    bool isOpen() const { return client != nullptr; }
    int count() const { return connections.load(); }

private:
    static void noteConnection (jack_port_id_t a, jack_port_id_t b, int connect, void* self)
    {
        auto& counter = *static_cast<JackConnectionCount*> (self);
        const auto isCounted = [&counter] (jack_port_id_t id)
        {
            const auto* p = jack_port_by_id (counter.client, id);
            return p != nullptr && counter.port == jack_port_name (p);
        };

        if (connect != 0 && (isCounted (a) || isCounted (b)))
            ++counter.connections;
    }

    const std::string port;
    jack_client_t* client = nullptr;
    std::atomic<int> connections { 0 };
};

/** Counts the blocks the devices play. */
class PlayedBlocks : public juce::AudioIODeviceCallback
{
public:
    void audioDeviceIOCallbackWithContext (const float* const*, int, float* const*, int, int, const juce::AudioIODeviceCallbackContext&) override
    {
        ++blocks;
    }

    void audioDeviceAboutToStart (juce::AudioIODevice*) override {}
    void audioDeviceStopped() override {}

    std::atomic<int> blocks { 0 };
};

/** A saved set-up on the server's system ports with the second input (which a server with one
    capture port no longer has) and the first output pair. */
const juce::String inputGoneSetup ("<DEVICESETUP deviceType=\"JACK\" audioOutputDeviceName=\"system\" audioInputDeviceName=\"system\" "
                                   "audioDeviceInChans=\"10\" audioDeviceOutChans=\"11\"/>");

/** The window built in this process, on a desktop of the test's own and with no audio server. */
class MainWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (desktop().isReady());
        setenv ("DISPLAY", desktop().displayName().c_str(), 1);
        setenv ("JACK_NO_START_SERVER", "1", 1);
        setenv ("JACK_DEFAULT_SERVER", "qeltest-no-server", 1);
        jack_set_error_function (ignoreJackErrors);
        clearUserFolders();
    }
};
} // namespace

TEST_F (MainWindow, HasTheSystemTitleBarNoOptionsButtonAndIsShown)
{
    juce::PropertySet settings;
    const auto window = qel::createMainWindow ("Qel Tessivox", settings);
    ASSERT_NE (window, nullptr);

    EXPECT_TRUE (window->isVisible());
    EXPECT_TRUE (window->isOnDesktop());
    EXPECT_EQ (window->getName(), "Qel Tessivox");
    EXPECT_TRUE (window->isUsingNativeTitleBar());
    EXPECT_EQ (window->getBackgroundColour(), juce::Colour (0xff0c0b25));

    int optionsButtons = 0;
    for (auto* child : window->getChildren())
        if (auto* button = dynamic_cast<juce::TextButton*> (child); button != nullptr && button->getButtonText() == "Options")
        {
            ++optionsButtons;
            EXPECT_FALSE (button->isVisible());
        }
    EXPECT_EQ (optionsButtons, 1);

    // The content is the processor's editor.
    ASSERT_NE (window->getAudioProcessor(), nullptr);
    const auto content = descendantsOf (*window->getContentComponent());
    EXPECT_NE (std::find (content.begin(), content.end(), window->getAudioProcessor()->getActiveEditor()), content.end());
}

TEST_F (MainWindow, TheInputIsLiveUnlessTheSettingsSayOtherwise)
{
    struct Case
    {
        std::optional<juce::String> stored, expected;
        bool muted;
    };
    const Case cases[] = {
        { std::nullopt, juce::String(), false },
        { juce::String ("1"), juce::String ("1"), true },
        { juce::String ("0"), juce::String ("0"), false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.stored.value_or ("(absent)"));
        juce::PropertySet settings;
        if (c.stored.has_value())
            settings.setValue ("shouldMuteInput", *c.stored);

        const auto window = qel::createMainWindow ("Qel Tessivox", settings);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (100); // the holder hears of the setting asynchronously
        ASSERT_TRUE (settings.containsKey ("shouldMuteInput"));
        EXPECT_EQ (settings.getValue ("shouldMuteInput"), *c.expected);
        EXPECT_EQ (window->getPluginHolder()->muteInput.load(), c.muted);
        EXPECT_EQ (showsInputMutedNotice (*window), c.muted);
    }
}

TEST_F (MainWindow, ASavedStateIsRestoredAndOneTheFrameworkCannotDecodeIsDropped)
{
    struct Case
    {
        juce::String filterState;
        bool kept;
        float intervalA;
    };
    const Case cases[] = {
        { makeFilterState ({ { "INTERVAL_A", 7.0f } }), true, 7.0f },
        { "-1.AAAA", false, 0.0f },
        { "99999999999.AAAA", false, 0.0f },
        { "+12.AAAAAAAAAAAAAAAA", false, 0.0f },
        { "4000.AAAA", false, 0.0f },
        { "garbage", true, 0.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.filterState.substring (0, 20));
        juce::PropertySet settings;
        settings.setValue ("filterState", c.filterState);

        const auto window = qel::createMainWindow ("Qel Tessivox", settings);
        EXPECT_EQ (settings.containsKey ("filterState"), c.kept);
        auto* processor = dynamic_cast<QelHarmonizerPluginAudioProcessor*> (window->getAudioProcessor());
        ASSERT_NE (processor, nullptr);
        EXPECT_EQ (getParameter (*processor, "INTERVAL_A"), c.intervalA);
    }
}

// Under JACK the server sets the buffer size, so what the program asks for is checked instead.
TEST_F (MainWindow, AFirstStartAsksTheDevicesFor128Samples)
{
    juce::PropertySet settings;
    const auto window = qel::createMainWindow ("Qel Tessivox", settings);
    const auto* asked = window->getPluginHolder()->options.get();
    ASSERT_NE (asked, nullptr);
    EXPECT_EQ (asked->bufferSize, 128);
}

// A JACK device learns of its port connections a server cycle after it opens, so on a busy machine
// the device manager's record of a restored choice, which the holder saves at the quit, held the
// channels in between (often none) unless it is recorded again once the device reports them.
TEST_F (MainWindow, ARestoredChannelChoiceIsSavedAgainAtTheQuit)
{
    JackServer jack (testHome().getFullPathName().toStdString(), { 48000, 128, 2, 4 });
    ASSERT_TRUE (jack.isReady());
    setenv ("JACK_DEFAULT_SERVER", jack.name().c_str(), 1);

    const juce::String inputs ("10"), outputs ("1100"); // the second input, the second output pair
    juce::PropertySet settings;
    settings.setValue ("audioSetup", "<DEVICESETUP deviceType=\"JACK\" audioOutputDeviceName=\"system\" audioInputDeviceName=\"system\" "
                                     "audioDeviceInChans=\""
                                         + inputs + "\" audioDeviceOutChans=\"" + outputs + "\"/>");
    const auto recorded = [&] (const juce::XmlElement* setup)
    {
        return setup != nullptr && setup->getStringAttribute ("audioDeviceInChans") == inputs
               && setup->getStringAttribute ("audioDeviceOutChans") == outputs;
    };

    auto window = qel::createMainWindow ("Qel Tessivox", settings);
    auto& devices = window->getPluginHolder()->deviceManager;
    ASSERT_NE (devices.getCurrentAudioDevice(), nullptr);
    EXPECT_EQ (devices.getCurrentAudioDeviceType(), "JACK");

    // At most the 20 s a loaded machine may take to report the connections. The settings hold the
    // record as soon as it is made, however quickly the device reported, so a program killed
    // before its quit keeps it too.
    const auto savedAtOnce = [&]
    {
        const auto stored = settings.getXmlValue ("audioSetup");
        const auto record = devices.createStateXml();
        return recorded (record.get()) && stored != nullptr && stored->isEquivalentTo (record.get(), false);
    };
    EXPECT_TRUE (pumpUntil (savedAtOnce, 20000)) << settings.getValue ("audioSetup");

    window.reset();
    const auto saved = settings.getXmlValue ("audioSetup");
    EXPECT_TRUE (recorded (saved.get())) << settings.getValue ("audioSetup");
    setenv ("JACK_DEFAULT_SERVER", "qeltest-no-server", 1);
}

// Each open of the device is heard as a dropout; the one the saved choice asks for is gone, and
// the device stays as it opened.
TEST_F (MainWindow, ASavedInputTheServerNoLongerHasOpensTheDeviceAtMostTwiceAndItPlays)
{
    JackServer jack (testHome().getFullPathName().toStdString(), { 48000, 128, 1, 2 });
    ASSERT_TRUE (jack.isReady());
    setenv ("JACK_DEFAULT_SERVER", jack.name().c_str(), 1);
    JackConnectionCount opens (jack.name(), "system:playback_1");
    ASSERT_TRUE (opens.isOpen());

    juce::PropertySet settings;
    settings.setValue ("audioSetup", inputGoneSetup);
    auto window = qel::createMainWindow ("Qel Tessivox", settings);
    auto& devices = window->getPluginHolder()->deviceManager;
    ASSERT_NE (devices.getCurrentAudioDevice(), nullptr);
    EXPECT_EQ (devices.getCurrentAudioDeviceType(), "JACK");

    pumpFor (15000);
    EXPECT_GE (opens.count(), 1);
    EXPECT_LE (opens.count(), 2);

    PlayedBlocks played;
    devices.addAudioCallback (&played);
    EXPECT_TRUE (pumpUntil ([&]
                            { return played.blocks.load() > 20; },
                            20000));
    devices.removeAudioCallback (&played);
    ASSERT_NE (devices.getCurrentAudioDevice(), nullptr);
    EXPECT_EQ (devices.getCurrentAudioDevice()->getActiveOutputChannels().toString (2), "11");

    window.reset();
    setenv ("JACK_DEFAULT_SERVER", "qeltest-no-server", 1);
}

// The restored choice names an input that is gone, so the device never reports it; applying it
// again while waiting would put it back over the player's choice. The player's choice, made at once
// after the start, is the one played and saved, whether the panel stays open or is closed at once.
TEST_F (MainWindow, AChannelChoiceMadeAtOnceAfterARestoreIsTheOneSaved)
{
    JackServer jack (testHome().getFullPathName().toStdString(), { 48000, 128, 1, 4 });
    ASSERT_TRUE (jack.isReady());
    setenv ("JACK_DEFAULT_SERVER", jack.name().c_str(), 1);
    // No first-run panel, and an update check that fails at once instead of reaching the network.
    setenv ("https_proxy", "http://127.0.0.1:9", 1);
    setenv ("HTTPS_PROXY", "http://127.0.0.1:9", 1);

    for (const bool doneAtOnce : { false, true })
    {
        SCOPED_TRACE (doneAtOnce ? "Done clicked at once" : "the panel left open");
        qel::ui::writeUiValue (qel::ui::standaloneAudioDoneKey, true);
        juce::PropertySet settings;
        settings.setValue ("audioSetup", inputGoneSetup);
        auto window = qel::createMainWindow ("Qel Tessivox", settings);
        auto& devices = window->getPluginHolder()->deviceManager;
        ASSERT_NE (devices.getCurrentAudioDevice(), nullptr);
        auto* editor = dynamic_cast<QelHarmonizerPluginAudioProcessorEditor*> (window->getAudioProcessor()->getActiveEditor());
        ASSERT_NE (editor, nullptr);

        editor->audioMidiButtonClicked();
        ASSERT_NE (editor->audioMidiPanel, nullptr);
        auto& panel = *editor->audioMidiPanel;
        ASSERT_EQ (panel.outputPairBox.getNumItems(), 2);
        panel.outputPairBox.setSelectedItemIndex (1, juce::sendNotificationSync);
        if (doneAtOnce)
            panel.doneButton.onClick();

        // The device and the record both hold the choice, and still do after the time a waiting
        // restore took to be applied again, twice over.
        const auto holdsTheChoice = [&]
        {
            const auto state = devices.createStateXml();
            auto* device = devices.getCurrentAudioDevice();
            return device != nullptr && device->getActiveOutputChannels().toString (2) == "1100" && state != nullptr
                   && state->getStringAttribute ("audioDeviceOutChans") == "1100";
        };
        EXPECT_TRUE (pumpUntil (holdsTheChoice, 20000));
        pumpFor (5000);
        EXPECT_TRUE (holdsTheChoice());
        EXPECT_EQ (editor->audioMidiPanel == nullptr, doneAtOnce);

        window.reset();
        const auto saved = settings.getXmlValue ("audioSetup");
        ASSERT_NE (saved, nullptr);
        EXPECT_EQ (saved->getStringAttribute ("audioDeviceInChans"), "1");
        EXPECT_EQ (saved->getStringAttribute ("audioDeviceOutChans"), "1100");
    }

    for (const auto* name : { "https_proxy", "HTTPS_PROXY" })
        unsetenv (name);
    setenv ("JACK_DEFAULT_SERVER", "qeltest-no-server", 1);
}

// A saved set-up whose device is away plays through the fallback, and the framework records the
// fallback as chosen whenever it enables a MIDI input (the panel's toggle, or a saved input the
// holder enables: this machine has none, so the toggle's record is made afresh without one). The
// holder stores its record when the panel changes something and at the quit. Only the player's
// audio choice in the panel replaces the saved set-up.
TEST_F (MainWindow, ASavedSetUpWhoseDeviceIsAwayIsStoredThroughTheQuitUntilThePlayerMakesAnAudioChoice)
{
    JackServer jack (testHome().getFullPathName().toStdString(), { 48000, 128, 2, 4 });
    ASSERT_TRUE (jack.isReady());
    setenv ("JACK_DEFAULT_SERVER", jack.name().c_str(), 1);
    // No first-run panel, and an update check that fails at once instead of reaching the network.
    setenv ("https_proxy", "http://127.0.0.1:9", 1);
    setenv ("HTTPS_PROXY", "http://127.0.0.1:9", 1);
    const auto savedLister = qel::ui::AudioMidiPanel::availableMidiInputs;
    qel::ui::AudioMidiPanel::availableMidiInputs = []
    { return juce::Array<juce::MidiDeviceInfo> { juce::MidiDeviceInfo ("Keys", "keys-1") }; };
    const juce::String away (R"(<DEVICESETUP deviceType="ALSA" audioOutputDeviceName="Gone Interface" audioInputDeviceName="Gone Interface" audioDeviceRate="96000"/>)");

    enum class Choice
    {
        none,
        midiInput,
        outputPair
    };
    for (const auto choice : { Choice::none, Choice::midiInput, Choice::outputPair })
    {
        SCOPED_TRACE (choice == Choice::none ? "no choice" : choice == Choice::midiInput ? "a MIDI input switched on"
                                                                                         : "an output pair chosen");
        qel::ui::writeUiValue (qel::ui::standaloneAudioDoneKey, true);
        juce::PropertySet settings;
        settings.setValue ("audioSetup", away);

        auto window = qel::createMainWindow ("Qel Tessivox", settings);
        auto* holder = window->getPluginHolder();
        EXPECT_EQ (holder->deviceManager.getCurrentAudioDeviceType(), "JACK");
        // The framework enabling a saved MIDI input records the fallback as chosen.
        holder->deviceManager.setMidiInputDeviceEnabled ({}, true);

        auto* editor = dynamic_cast<QelHarmonizerPluginAudioProcessorEditor*> (window->getAudioProcessor()->getActiveEditor());
        ASSERT_NE (editor, nullptr);
        editor->audioMidiButtonClicked();
        ASSERT_NE (editor->audioMidiPanel, nullptr);
        auto& panel = *editor->audioMidiPanel;
        if (choice == Choice::midiInput)
        {
            ASSERT_EQ (panel.midiToggles.size(), 1);
            panel.midiToggles[0]->triggerClick();
        }
        else if (choice == Choice::outputPair)
        {
            ASSERT_EQ (panel.outputPairBox.getNumItems(), 2);
            panel.outputPairBox.setSelectedItemIndex (1, juce::sendNotificationSync);
        }
        pumpFor (500);

        // What the settings hold while the program runs (written a few seconds after a change),
        // and after the quit.
        const auto holdsTheSavedSetUp = [&]
        {
            const auto stored = settings.getXmlValue ("audioSetup");
            return stored != nullptr && stored->isEquivalentTo (juce::parseXML (away).get(), false);
        };
        EXPECT_EQ (holdsTheSavedSetUp(), choice != Choice::outputPair) << settings.getValue ("audioSetup");
        window.reset();
        EXPECT_EQ (holdsTheSavedSetUp(), choice != Choice::outputPair) << settings.getValue ("audioSetup");
        const auto stored = settings.getXmlValue ("audioSetup");
        ASSERT_NE (stored, nullptr);
        EXPECT_EQ (stored->getStringAttribute ("deviceType"), juce::String (choice == Choice::outputPair ? "JACK" : "ALSA"));
    }

    qel::ui::AudioMidiPanel::availableMidiInputs = savedLister;
    for (const auto* name : { "https_proxy", "HTTPS_PROXY" })
        unsetenv (name);
    setenv ("JACK_DEFAULT_SERVER", "qeltest-no-server", 1);
}

// A saved set-up that names only one side's device, or a device of the running type that lacks
// only the saved input (a USB microphone left at home), is the player's, kept through the start.
TEST_F (MainWindow, ASetUpNamingOneSideOrAnInputThatIsAwayIsKeptThroughTheStart)
{
    JackServer jack (testHome().getFullPathName().toStdString());
    ASSERT_TRUE (jack.isReady());
    setenv ("JACK_DEFAULT_SERVER", jack.name().c_str(), 1);

    struct Case
    {
        const char* name;
        juce::String saved;
    };
    const Case cases[] = {
        { "only an output", R"(<DEVICESETUP deviceType="ALSA" audioOutputDeviceName="Gone Interface" audioInputDeviceName=""/>)" },
        { "only an input", R"(<DEVICESETUP deviceType="ALSA" audioOutputDeviceName="" audioInputDeviceName="Gone Interface"/>)" },
        { "the running type's output, an input away", R"(<DEVICESETUP deviceType="JACK" audioOutputDeviceName="system" audioInputDeviceName="USB Microphone"/>)" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::PropertySet settings;
        settings.setValue ("audioSetup", c.saved);

        auto window = qel::createMainWindow ("Qel Tessivox", settings);
        auto& devices = window->getPluginHolder()->deviceManager;
        ASSERT_NE (devices.getCurrentAudioDevice(), nullptr);
        EXPECT_EQ (devices.getCurrentAudioDeviceType(), "JACK") << "the fallback plays";
        EXPECT_EQ (devices.getAudioDeviceSetup().outputDeviceName, "system");
        // The framework records what plays as chosen once it enables a saved MIDI input.
        devices.setMidiInputDeviceEnabled ({}, true);

        window.reset();
        const auto stored = settings.getXmlValue ("audioSetup");
        ASSERT_NE (stored, nullptr);
        EXPECT_TRUE (stored->isEquivalentTo (juce::parseXML (c.saved).get(), false)) << settings.getValue ("audioSetup");
    }
    setenv ("JACK_DEFAULT_SERVER", "qeltest-no-server", 1);
}
