#include "editor/AudioMidiPanel.h"
#include "editor/EditorFixture.h"
#include "editor/LateChannelRecorder.h"
#include "editor/MappingsPanel.h"
#include "editor/UiSettings.h"
#include "support/DesktopSession.h"
#include "support/JackServer.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <juce_audio_utils/juce_audio_utils.h>
// The holder's header needs the audio utilities above it.
#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace qel::test
{
namespace
{
// Without DISPLAY the framework looks for an X server on :0, which on a shared machine may be
// another test's, gone a moment later. Tests here draw off screen unless given a display.
const bool noDefaultDisplay = setenv ("DISPLAY", "qel-tests-draw-off-screen", 0) == 0;

// Only a guard against a hung copy: it normally ends in seconds.
constexpr int onScreenTimeoutMs = 300000;

using Items = std::vector<std::pair<juce::String, int>>;

/** A JACK server that the framework's JACK devices in this process connect to. */
class DefaultJackServer : public JackServer
{
public:
    explicit DefaultJackServer (Settings settings)
        : JackServer (testHome().getFullPathName().toStdString(), settings)
    {
        setenv ("JACK_DEFAULT_SERVER", name().c_str(), 1);
    }

    ~DefaultJackServer() { unsetenv ("JACK_DEFAULT_SERVER"); }
};

Items itemsOf (const juce::ComboBox& box)
{
    Items items;
    for (int i = 0; i < box.getNumItems(); ++i)
        items.emplace_back (box.getItemText (i), box.getItemId (i));
    return items;
}

juce::BigInteger bits (std::initializer_list<int> channels)
{
    juce::BigInteger result;
    for (auto c : channels)
        result.setBit (c);
    return result;
}

/** The devices of the running JACK server, opened for one input and two outputs, as the
    standalone program opens them. A JACK client can fail to connect while the machine is busy
    with other servers; such an attempt is repeated. */
std::unique_ptr<juce::AudioDeviceManager> openJackDevices (const juce::XmlElement* savedState = nullptr)
{
    for (int attempt = 0;; ++attempt)
    {
        auto devices = std::make_unique<juce::AudioDeviceManager>();
        devices->initialise (1, 2, savedState, false);
        devices->setCurrentAudioDeviceType ("JACK", savedState == nullptr);

        if (auto* device = devices->getCurrentAudioDevice(); (device != nullptr && device->getCurrentSampleRate() > 0) || attempt == 20)
            return devices;

        std::this_thread::sleep_for (std::chrono::milliseconds (250));
    }
}

/** A change made by another part of the program; repeated like openJackDevices when the new
    JACK client can't connect on a busy machine. */
bool applyFromElsewhere (juce::AudioDeviceManager& devices, const juce::AudioDeviceManager::AudioDeviceSetup& setup)
{
    for (int attempt = 0; attempt < 20; ++attempt)
    {
        if (devices.setAudioDeviceSetup (setup, true).isEmpty() && devices.getCurrentAudioDevice() != nullptr
            && devices.getCurrentAudioDevice()->getCurrentSampleRate() > 0)
            return true;

        std::this_thread::sleep_for (std::chrono::milliseconds (250));
    }
    return false;
}

void pump (int ms = 60)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
}

/** The JACK device learns of its port connections from the server's next cycle and tells the
    message thread later, so a loaded machine can show them a while after the device opened. */
bool waitForActiveChannels (juce::AudioIODevice& device, std::optional<juce::BigInteger> inputs, const juce::BigInteger& outputs)
{
    for (int i = 0; i < 400; ++i)
    {
        if ((! inputs.has_value() || device.getActiveInputChannels() == *inputs) && device.getActiveOutputChannels() == outputs)
            return true;
        pump (50);
    }
    return false;
}

/** The device manager's record of the chosen channels, once it holds them (null if it doesn't
    within the time the device is given to report them). */
std::unique_ptr<juce::XmlElement> waitForRecordedChannels (juce::AudioDeviceManager& devices, const juce::BigInteger& inputs,
                                                           const juce::BigInteger& outputs)
{
    for (int i = 0; i < 400; ++i)
    {
        auto state = devices.createStateXml();
        if (state != nullptr && state->getStringAttribute ("audioDeviceInChans") == inputs.toString (2)
            && state->getStringAttribute ("audioDeviceOutChans") == outputs.toString (2))
            return state;
        pump (50);
    }
    ADD_FAILURE() << "recorded: " << (devices.createStateXml() != nullptr ? devices.createStateXml()->toString (juce::XmlElement::TextFormat().singleLine()) : "nothing");
    return nullptr;
}

/** Replaces the machine's MIDI input list (there is no MIDI hardware here) for one test. */
class FakeMidiInputs
{
public:
    FakeMidiInputs()
        : saved (ui::AudioMidiPanel::availableMidiInputs)
    {
        ui::AudioMidiPanel::availableMidiInputs = [this]
        { return devices; };
    }

    ~FakeMidiInputs() { ui::AudioMidiPanel::availableMidiInputs = saved; }

    juce::Array<juce::MidiDeviceInfo> devices;

private:
    std::function<juce::Array<juce::MidiDeviceInfo>()> saved;
};

using Devices = std::vector<std::pair<const char*, const char*>>;

juce::Array<juce::MidiDeviceInfo> midiDevices (const Devices& list)
{
    juce::Array<juce::MidiDeviceInfo> devices;
    for (const auto& [name, identifier] : list)
        devices.add (juce::MidiDeviceInfo (name, identifier));
    return devices;
}

juce::StringArray toggleTexts (const ui::AudioMidiPanel& panel)
{
    juce::StringArray texts;
    for (auto* toggle : panel.midiToggles)
        texts.add (toggle->getButtonText());
    return texts;
}

/** An interface that offers several buffer sizes, as most do outside JACK (where the server sets
    the one size). It plays nothing: opening it only takes the asked-for size. */
class InterfaceWithSizes : public juce::AudioIODevice
{
public:
    static constexpr int sizes[] = { 64, 128, 256, 512 };

    InterfaceWithSizes()
        : juce::AudioIODevice ("Interface", "Sizes")
    {
    }

    juce::StringArray getOutputChannelNames() override { return { "out 1", "out 2" }; }
    juce::StringArray getInputChannelNames() override { return { "in 1" }; }
    juce::Array<double> getAvailableSampleRates() override { return { 48000.0 }; }
    juce::Array<int> getAvailableBufferSizes() override { return { sizes[0], sizes[1], sizes[2], sizes[3] }; }
    int getDefaultBufferSize() override { return 512; }

    juce::String open (const juce::BigInteger& inputs, const juce::BigInteger& outputs, double, int bufferSize) override
    {
        activeInputs = inputs;
        activeOutputs = outputs;
        currentSize = bufferSize;
        opened = true;
        return {};
    }

    void close() override
    {
        stop();
        opened = false;
    }

    bool isOpen() override { return opened; }

    void start (juce::AudioIODeviceCallback* newCallback) override
    {
        callback = newCallback;
        if (callback != nullptr)
            callback->audioDeviceAboutToStart (this);
    }

    void stop() override
    {
        if (auto* stopping = std::exchange (callback, nullptr))
            stopping->audioDeviceStopped();
    }

    bool isPlaying() override { return callback != nullptr; }
    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return currentSize; }
    double getCurrentSampleRate() override { return 48000.0; }
    int getCurrentBitDepth() override { return 24; }
    juce::BigInteger getActiveOutputChannels() const override { return activeOutputs; }
    juce::BigInteger getActiveInputChannels() const override { return activeInputs; }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }

private:
    juce::AudioIODeviceCallback* callback = nullptr;
    juce::BigInteger activeInputs, activeOutputs;
    int currentSize = 0;
    bool opened = false;
};

class InterfacesWithSizes : public juce::AudioIODeviceType
{
public:
    InterfacesWithSizes()
        : juce::AudioIODeviceType ("Sizes")
    {
    }

    void scanForDevices() override {}
    juce::StringArray getDeviceNames (bool) const override { return { "Interface" }; }
    int getDefaultDeviceIndex (bool) const override { return 0; }
    int getIndexOfDevice (juce::AudioIODevice* device, bool) const override { return device != nullptr ? 0 : -1; }
    bool hasSeparateInputsAndOutputs() const override { return false; }
    juce::AudioIODevice* createDevice (const juce::String&, const juce::String&) override { return new InterfaceWithSizes(); }
};

int amberPixels (const juce::Image& image, juce::Rectangle<int> area)
{
    int count = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto c = image.getPixelAt (x, y);
            count += std::abs (c.getRed() - ui::amber.getRed()) < 24 && std::abs (c.getGreen() - ui::amber.getGreen()) < 24
                     && std::abs (c.getBlue() - ui::amber.getBlue()) < 24;
        }
    return count;
}
} // namespace

TEST (AudioMidiPanel, ListsTheDeviceItsChannelsInPairsAndItsBufferSize)
{
    DefaultJackServer jack ({ 48000, 128, 2, 5 });
    ASSERT_TRUE (jack.isReady());
    auto devices = openJackDevices();
    ui::AudioMidiPanel panel (*devices);
    panel.setSize (680, 322);

    EXPECT_EQ (itemsOf (panel.inputDeviceBox), (Items { { "system", 1 } }));
    EXPECT_EQ (itemsOf (panel.outputDeviceBox), (Items { { "system", 1 } }));
    EXPECT_EQ (panel.inputDeviceBox.getText(), "system");
    EXPECT_EQ (panel.outputDeviceBox.getText(), "system");

    EXPECT_EQ (itemsOf (panel.inputChannelBox), (Items { { "capture_1", 1 }, { "capture_2", 2 } }));
    EXPECT_EQ (panel.inputChannelBox.getSelectedItemIndex(), 0);

    // An odd last channel stands alone.
    EXPECT_EQ (itemsOf (panel.outputPairBox),
               (Items { { "playback_1 + playback_2", 1 }, { "playback_3 + playback_4", 2 }, { "playback_5", 3 } }));
    EXPECT_EQ (panel.outputPairBox.getSelectedItemIndex(), 0);

    EXPECT_EQ (itemsOf (panel.bufferSizeBox), (Items { { "128 samples  (2.7 ms)", 128 } }));
    EXPECT_EQ (panel.bufferSizeBox.getSelectedId(), 128);
    EXPECT_EQ (panel.bufferSizeBox.getTooltip(), "Lower is faster. If you hear crackles, pick a bigger number.");

    const char* captions[] = { "INPUT DEVICE", "INPUT", "OUTPUT DEVICE", "OUTPUT", "BUFFER" };
    juce::ComboBox* boxes[] = { &panel.inputDeviceBox, &panel.inputChannelBox, &panel.outputDeviceBox, &panel.outputPairBox, &panel.bufferSizeBox };
    ASSERT_EQ (panel.rowCaptions.size(), 5);

    for (int row = 0; row < 5; ++row)
    {
        EXPECT_EQ (panel.rowCaptions[row].caption, captions[row]);
        EXPECT_EQ (panel.rowCaptions[row].area, juce::Rectangle<int> (16, 60 + 40 * row, 92, 28));
        EXPECT_EQ (boxes[row]->getBounds(), juce::Rectangle<int> (108, 60 + 40 * row, 304, 28));
        EXPECT_TRUE (boxes[row]->isVisible() && boxes[row]->getName().isEmpty());
        EXPECT_EQ (boxes[row]->findColour (juce::ComboBox::backgroundColourId), ui::card);
        EXPECT_EQ (boxes[row]->findColour (juce::ComboBox::textColourId), ui::textWhite);
        EXPECT_EQ (boxes[row]->findColour (juce::ComboBox::outlineColourId), ui::outline);
        EXPECT_EQ (boxes[row]->findColour (juce::ComboBox::arrowColourId), ui::accent);
        EXPECT_EQ (boxes[row]->findColour (juce::ComboBox::focusedOutlineColourId), ui::accent);
    }

    EXPECT_EQ (panel.doneButton.getBounds(), juce::Rectangle<int> (584, 14, 80, 28));
    EXPECT_EQ (ui::getStyle (panel.doneButton), ui::primaryStyle);
}

TEST (AudioMidiPanel, FollowsChangesMadeElsewhere)
{
    DefaultJackServer jack ({ 48000, 128, 2, 5 });
    ASSERT_TRUE (jack.isReady());
    auto devices = openJackDevices();
    ui::AudioMidiPanel panel (*devices);
    int reports = 0;
    panel.onSettingsChanged = [&]
    { ++reports; };

    auto setup = devices->getAudioDeviceSetup();
    setup.outputChannels = bits ({ 2, 3 });
    setup.inputChannels = bits ({ 1 });
    setup.useDefaultInputChannels = setup.useDefaultOutputChannels = false;
    ASSERT_TRUE (applyFromElsewhere (*devices, setup));
    pump();
    EXPECT_EQ (panel.outputPairBox.getSelectedItemIndex(), 1);
    EXPECT_EQ (panel.inputChannelBox.getSelectedItemIndex(), 1);

    // A set-up that names no input device still shows the first one listed.
    setup.inputDeviceName = {};
    ASSERT_TRUE (applyFromElsewhere (*devices, setup));
    pump();
    EXPECT_EQ (panel.inputDeviceBox.getSelectedItemIndex(), 0);
    EXPECT_EQ (panel.inputDeviceBox.getText(), "system");
    EXPECT_EQ (panel.inputChannelBox.getNumItems(), 0) << "the open device has no input";
    EXPECT_EQ (reports, 0) << "only the player's own choices are reported";
}

TEST (AudioMidiPanel, BufferSizeShowsItsLatencyAtTheDeviceRate)
{
    const struct
    {
        int rate;
        std::vector<std::pair<int, const char*>> sizes;
    } servers[] = {
        { 48000, { { 128, "128 samples  (2.7 ms)" }, { 480, "480 samples  (10.0 ms)" }, { 64, "64 samples  (1.3 ms)" }, { 256, "256 samples  (5.3 ms)" } } },
        { 44100, { { 64, "64 samples  (1.5 ms)" }, { 128, "128 samples  (2.9 ms)" }, { 256, "256 samples  (5.8 ms)" } } },
    };

    for (const auto& server : servers)
    {
        DefaultJackServer jack ({ server.rate, server.sizes.front().first });
        ASSERT_TRUE (jack.isReady());

        for (const auto& [size, text] : server.sizes)
        {
            ASSERT_TRUE (jack.setBufferSize (size)) << text;
            auto devices = openJackDevices();
            ui::AudioMidiPanel panel (*devices);
            EXPECT_EQ (itemsOf (panel.bufferSizeBox), (Items { { text, size } }));
            EXPECT_EQ (panel.bufferSizeBox.getSelectedId(), size) << text;
        }
    }
}

TEST (AudioMidiPanel, BufferChoiceAppliesTheChosenSize)
{
    // The only device type, so nothing else is scanned.
    juce::AudioDeviceManager devices;
    devices.addAudioDeviceType (std::make_unique<InterfacesWithSizes>());
    ASSERT_TRUE (devices.initialise (1, 2, nullptr, false).isEmpty());
    ASSERT_NE (devices.getCurrentAudioDevice(), nullptr);
    ui::AudioMidiPanel panel (devices);
    ASSERT_EQ (panel.bufferSizeBox.getNumItems(), 4);
    EXPECT_EQ (panel.bufferSizeBox.getSelectedId(), 512);

    for (int position = 0; position < 4; ++position)
    {
        const int size = InterfaceWithSizes::sizes[position];
        panel.bufferSizeBox.setSelectedItemIndex (position, juce::sendNotificationSync);

        EXPECT_EQ (devices.getAudioDeviceSetup().bufferSize, size);
        EXPECT_EQ (devices.getCurrentAudioDevice()->getCurrentBufferSizeSamples(), size);
        EXPECT_EQ (panel.bufferSizeBox.getSelectedId(), size);
    }
}

TEST (AudioMidiPanel, ChannelChoiceIsAppliedReportedAndRestoredFromTheSavedState)
{
    const struct
    {
        int inputIndex, pairIndex;
        juce::BigInteger inputs, outputs;
    } cases[] = {
        { 0, 1, bits ({ 0 }), bits ({ 2, 3 }) },
        { 1, 0, bits ({ 1 }), bits ({ 0, 1 }) },
        { 0, 2, bits ({ 0 }), bits ({ 4 }) }, // the odd last channel alone
    };

    DefaultJackServer jack ({ 48000, 128, 2, 5 });
    ASSERT_TRUE (jack.isReady());

    for (const auto& c : cases)
    {
        std::unique_ptr<juce::XmlElement> savedState;
        {
            auto devices = openJackDevices();
            ui::LateChannelRecorder recorder (*devices, [] {}); // as the program keeps one for its devices
            ui::AudioMidiPanel panel (*devices);
            int reports = 0;
            panel.onSettingsChanged = [&]
            { ++reports; };

            if (c.inputIndex != 0)
                panel.inputChannelBox.setSelectedItemIndex (c.inputIndex, juce::sendNotificationSync);
            if (c.pairIndex != 0)
                panel.outputPairBox.setSelectedItemIndex (c.pairIndex, juce::sendNotificationSync);

            EXPECT_EQ (reports, 1);
            auto* device = devices->getCurrentAudioDevice();
            ASSERT_NE (device, nullptr);
            EXPECT_TRUE (waitForActiveChannels (*device, c.inputs, c.outputs));

            // What the standalone holder stores under "audioSetup" when told of the change: the
            // device manager records the channels again once the device reports them.
            savedState = waitForRecordedChannels (*devices, c.inputs, c.outputs);
            ASSERT_NE (savedState, nullptr);

            const auto setup = devices->getAudioDeviceSetup();
            EXPECT_EQ (setup.inputChannels, c.inputs);
            EXPECT_EQ (setup.outputChannels, c.outputs);
            EXPECT_FALSE (setup.useDefaultInputChannels);
            EXPECT_FALSE (setup.useDefaultOutputChannels);
            EXPECT_EQ (setup.sampleRate, 48000.0);
            EXPECT_EQ (setup.bufferSize, 128);
            EXPECT_EQ (panel.inputChannelBox.getSelectedItemIndex(), c.inputIndex);
            EXPECT_EQ (panel.outputPairBox.getSelectedItemIndex(), c.pairIndex);
        }

        // The next start opens the devices from that state, and keeps the restored choice as the
        // program does.
        auto devices = openJackDevices (savedState.get());
        auto* device = devices->getCurrentAudioDevice();
        ASSERT_NE (device, nullptr);
        ui::LateChannelRecorder restored (*devices, [] {});
        auto chosen = devices->getAudioDeviceSetup();
        chosen.inputChannels = c.inputs;
        chosen.outputChannels = c.outputs;
        restored.chosen (chosen);
        EXPECT_TRUE (waitForActiveChannels (*devices->getCurrentAudioDevice(), c.inputs, c.outputs));
        ui::AudioMidiPanel panel (*devices);
        EXPECT_EQ (panel.inputChannelBox.getSelectedItemIndex(), c.inputIndex);
        EXPECT_EQ (panel.outputPairBox.getSelectedItemIndex(), c.pairIndex);
    }
}

TEST (AudioMidiPanel, DeviceChoiceStartsTheDeviceOnItsDefaultChannelsAndKeepsRateAndBuffer)
{
    DefaultJackServer jack ({ 48000, 128, 2, 5 });
    ASSERT_TRUE (jack.isReady());
    // A second source: a metronome whose output port the device type lists as an input device.
    ASSERT_TRUE (jack.startClient ({ "jack_metro", "-b", "120", "-n", "metro" }, "metro"));
    auto devices = openJackDevices();
    ui::AudioMidiPanel panel (*devices);
    panel.outputPairBox.setSelectedItemIndex (1, juce::sendNotificationSync);
    int reports = 0;
    panel.onSettingsChanged = [&]
    { ++reports; };

    ASSERT_EQ (itemsOf (panel.inputDeviceBox), (Items { { "system", 1 }, { "metro", 2 } }));
    panel.inputDeviceBox.setSelectedItemIndex (1, juce::sendNotificationSync);

    EXPECT_EQ (reports, 1);
    const auto setup = devices->getAudioDeviceSetup();
    EXPECT_EQ (setup.inputDeviceName, "metro");
    EXPECT_EQ (setup.outputDeviceName, "system");
    EXPECT_TRUE (setup.useDefaultInputChannels);
    EXPECT_TRUE (setup.useDefaultOutputChannels);
    EXPECT_EQ (setup.sampleRate, 48000.0);
    EXPECT_EQ (setup.bufferSize, 128);
    ASSERT_NE (devices->getCurrentAudioDevice(), nullptr);
    EXPECT_TRUE (waitForActiveChannels (*devices->getCurrentAudioDevice(), {}, bits ({ 0, 1 })));

    EXPECT_EQ (panel.inputDeviceBox.getText(), "metro");
    EXPECT_EQ (itemsOf (panel.inputChannelBox), (Items { { "120_bpm", 1 } }));
    EXPECT_EQ (panel.outputPairBox.getSelectedItemIndex(), 0);
}

// Windows and the warning box need a screen, and this program draws off screen: each of these
// tests runs its body in a copy of this program drawn on an X server of the test's own.
class AudioMidiPanelOnScreen : public ::testing::Test
{
protected:
    /** True in the copy, where the test's body runs. */
    static bool isOnScreen() { return juce::SystemStats::getEnvironmentVariable (onScreenVariable, {}).isNotEmpty(); }

    /** Starts a desktop and runs the current test in a copy of this program drawn on it; passes
        when the copy passed it. */
    static void runOnScreen()
    {
        DesktopSession desktop (testHome().getFullPathName().toStdString());
        ASSERT_TRUE (desktop.isReady());

        // Xlib keeps what it allocates for a window (its title's locale data, for one) until the
        // process ends; in a sanitizer build that is not this program's leak. Xlib has no frame
        // pointers, so only the slow unwinder reaches the framework's call into it.
        const auto suppressions = testHome().getChildFile ("x11-leaks.supp");
        ASSERT_TRUE (suppressions.replaceWithText ("leak:juce::XWindowSystem::\n"));
        const auto leakOptions = juce::SystemStats::getEnvironmentVariable ("LSAN_OPTIONS", {});
        const auto sanitizerOptions = juce::SystemStats::getEnvironmentVariable ("ASAN_OPTIONS", {});

        // The copy gets the display through its own environment; this process never draws on it.
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        const auto log = testHome().getNonexistentChildFile (info->name(), ".log", false);
        const auto copy = OwnedProcess::start (
            { juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName().toStdString(),
              std::string ("--gtest_filter=") + info->test_suite_name() + "." + info->name() },
            { { "DISPLAY", desktop.displayName() },
              { onScreenVariable, "1" },
              { "ASAN_OPTIONS", (sanitizerOptions + (sanitizerOptions.isEmpty() ? "" : ":") + "fast_unwind_on_malloc=0").toStdString() },
              { "LSAN_OPTIONS", (leakOptions + (leakOptions.isEmpty() ? "" : ":") + "suppressions=" + suppressions.getFullPathName()).toStdString() } },
            log.getFullPathName().toStdString());
        ASSERT_NE (copy, nullptr);

        EXPECT_EQ (copy->waitForExit (onScreenTimeoutMs).value_or (-1), 0) << log.loadFileAsString();
        EXPECT_TRUE (log.loadFileAsString().contains ("[  PASSED  ] 1 test.")) << log.loadFileAsString();
    }

private:
    static constexpr const char* onScreenVariable = "QEL_PANELS_ON_SCREEN";
};

TEST_F (AudioMidiPanelOnScreen, ChoiceIsSavedUnderAudioSetupByTheStandaloneHolderAndRestoredAtTheNextStart)
{
    if (! isOnScreen())
        return runOnScreen();

    DefaultJackServer jack ({ 48000, 128, 2, 4 });
    ASSERT_TRUE (jack.isReady());
    // No first-run panel, and an update check that fails at once instead of reaching the network.
    ui::writeUiValue (ui::standaloneAudioDoneKey, true);
    setenv ("https_proxy", "http://127.0.0.1:9", 1);
    setenv ("HTTPS_PROXY", "http://127.0.0.1:9", 1);

    // The framework's standalone window with its holder, as the program builds it. Its JACK client
    // can fail to connect while the machine is busy; such a start is repeated.
    juce::PropertySet settings;
    const auto openWindow = [&]
    {
        for (int attempt = 0;; ++attempt)
        {
            auto window = std::make_unique<juce::StandaloneFilterWindow> ("Qel Tessivox", ui::background, &settings, false,
                                                                          juce::String(), nullptr,
                                                                          juce::Array<juce::StandalonePluginHolder::PluginInOuts>(), true);
            // The program's first start plays through a running JACK server, also where ALSA
            // lists devices of its own (a sound server's plug-ins, say).
            auto& devices = window->getPluginHolder()->deviceManager;
            if (devices.getCurrentAudioDeviceType() != "JACK")
                devices.setCurrentAudioDeviceType ("JACK", true);
            auto* device = devices.getCurrentAudioDevice();
            if ((device != nullptr && device->getCurrentSampleRate() > 0) || attempt == 20)
                return window;

            window.reset();
            std::this_thread::sleep_for (std::chrono::milliseconds (250));
        }
    };

    {
        const auto window = openWindow();
        auto* holder = window->getPluginHolder();
        ASSERT_EQ (juce::StandalonePluginHolder::getInstance(), holder);
        // The program's window keeps the one recorder of its devices' channel choices.
        ui::LateChannelRecorder recorder (holder->deviceManager, [holder]
                                          { holder->saveAudioDeviceState(); });
        auto* editor = dynamic_cast<QelHarmonizerPluginAudioProcessorEditor*> (holder->processor->getActiveEditor());
        ASSERT_NE (editor, nullptr);

        editor->audioMidiButtonClicked();
        ASSERT_NE (editor->audioMidiPanel, nullptr);
        EXPECT_EQ (&editor->audioMidiPanel->deviceManager, &holder->deviceManager);
        EXPECT_EQ (editor->setupButton.getButtonText(), "Back");

        ASSERT_EQ (editor->audioMidiPanel->outputPairBox.getNumItems(), 2);
        editor->audioMidiPanel->outputPairBox.setSelectedItemIndex (1, juce::sendNotificationSync);
        const auto saved = juce::parseXML (settings.getValue ("audioSetup"));
        ASSERT_NE (saved, nullptr);
        EXPECT_EQ (saved->getTagName(), "DEVICESETUP");

        // The player goes on playing until the device has reported the choice.
        ASSERT_NE (holder->deviceManager.getCurrentAudioDevice(), nullptr);
        EXPECT_TRUE (waitForActiveChannels (*holder->deviceManager.getCurrentAudioDevice(), bits ({ 0 }), bits ({ 2, 3 })));
        EXPECT_NE (waitForRecordedChannels (holder->deviceManager, bits ({ 0 }), bits ({ 2, 3 })), nullptr);
    }

    // The program's window keeps a restored choice as this does.
    const auto window = openWindow();
    auto& devices = window->getPluginHolder()->deviceManager;
    ASSERT_NE (devices.getCurrentAudioDevice(), nullptr);
    ui::LateChannelRecorder restored (devices, [] {});
    auto chosen = devices.getAudioDeviceSetup();
    chosen.inputChannels = bits ({ 0 });
    chosen.outputChannels = bits ({ 2, 3 });
    restored.chosen (chosen);
    EXPECT_TRUE (waitForActiveChannels (*devices.getCurrentAudioDevice(), {}, bits ({ 2, 3 })));
    unsetenv ("https_proxy");
    unsetenv ("HTTPS_PROXY");
}

TEST_F (AudioMidiPanelOnScreen, RejectedChoiceShowsOneAudioDeviceBoxAndStillReportsAndRefreshes)
{
    if (! isOnScreen())
        return runOnScreen();

    DefaultJackServer jack ({ 48000, 128 });
    ASSERT_TRUE (jack.isReady());
    auto devices = openJackDevices();
    ui::AudioMidiPanel panel (*devices);
    int reports = 0;
    panel.onSettingsChanged = [&]
    { ++reports; };

    // An interface that was unplugged after the list was filled.
    panel.inputDeviceBox.addItem ("Gone Interface", 99);
    panel.inputDeviceBox.setSelectedId (99, juce::sendNotificationSync);

    auto& modal = *juce::ModalComponentManager::getInstance();
    ASSERT_EQ (modal.getNumModalComponents(), 1);
    auto* box = dynamic_cast<juce::AlertWindow*> (modal.getModalComponent (0));
    ASSERT_NE (box, nullptr);
    EXPECT_EQ (box->getName(), "Audio device");
    EXPECT_EQ (box->getDescription(), "Audio device. No such device: Gone Interface");
    EXPECT_TRUE (box->isShowing());
    EXPECT_EQ (box->getNumButtons(), 1);

    EXPECT_EQ (reports, 1);
    EXPECT_EQ (devices->getCurrentAudioDevice(), nullptr);
    EXPECT_EQ (itemsOf (panel.inputDeviceBox), (Items { { "system", 1 } }));
    EXPECT_EQ (panel.inputChannelBox.getNumItems(), 0);
    EXPECT_EQ (panel.outputPairBox.getNumItems(), 0);
    EXPECT_EQ (panel.bufferSizeBox.getNumItems(), 0);

    box->exitModalState (0);
    pump();
    EXPECT_EQ (modal.getNumModalComponents(), 0);
}

TEST_F (AudioMidiPanelOnScreen, TheProgramsFirstStartOpensItOnTheFirstTick)
{
    if (! isOnScreen())
        return runOnScreen();

    // A machine that never ran the program, with no JACK server to start.
    clearUserFolders();
    setenv ("JACK_NO_START_SERVER", "1", 1);
    setenv ("JACK_DEFAULT_SERVER", "qeltest-no-server", 1);
    setenv ("https_proxy", "http://127.0.0.1:9", 1);
    setenv ("HTTPS_PROXY", "http://127.0.0.1:9", 1);

    {
        juce::PropertySet settings;
        juce::StandaloneFilterWindow window ("Qel Tessivox", ui::background, &settings, false, juce::String(), nullptr,
                                             juce::Array<juce::StandalonePluginHolder::PluginInOuts>(), true);
        auto* holder = window.getPluginHolder();
        auto* editor = dynamic_cast<QelHarmonizerPluginAudioProcessorEditor*> (holder->processor->getActiveEditor());
        ASSERT_NE (editor, nullptr);
        editor->stopTimer();
        ASSERT_EQ (editor->audioMidiPanel, nullptr);

        editor->timerCallback();
        ASSERT_NE (editor->audioMidiPanel, nullptr);
        EXPECT_EQ (&editor->audioMidiPanel->deviceManager, &holder->deviceManager);
        EXPECT_EQ (editor->setupButton.getButtonText(), "Back");
        EXPECT_TRUE (ui::readUiBool (ui::standaloneAudioDoneKey));

        // Only the first tick opens it.
        editor->timerCallback();
        pump();
        EXPECT_NE (editor->audioMidiPanel, nullptr);
    }

    for (const auto* name : { "JACK_NO_START_SERVER", "JACK_DEFAULT_SERVER", "https_proxy", "HTTPS_PROXY" })
        unsetenv (name);
}

TEST (AudioMidiPanel, MidiInputsAreListedAsTogglesInTheDeviceManagersState)
{
    FakeMidiInputs midi;
    midi.devices = midiDevices ({ { "Quorril Keys", "keys-1" }, { "Pedal Board", "pedal-7" } });
    juce::AudioDeviceManager devices;
    ui::AudioMidiPanel panel (devices);
    panel.setSize (680, 322);

    EXPECT_EQ (toggleTexts (panel), (juce::StringArray { "Quorril Keys", "Pedal Board" }));
    EXPECT_EQ (panel.midiIdentifiers, (juce::StringArray { "keys-1", "pedal-7" }));

    for (int i = 0; i < panel.midiToggles.size(); ++i)
    {
        EXPECT_EQ (panel.midiToggles[i]->getToggleState(), devices.isMidiInputDeviceEnabled (panel.midiIdentifiers[i]));
        EXPECT_EQ (panel.midiToggles[i]->getBounds(), juce::Rectangle<int> (452, 84 + 26 * i, 204, 24));
    }

    // No such input can open on this machine: the click is reported, and the list then shows
    // what the device manager made of it.
    int reports = 0;
    panel.onSettingsChanged = [&]
    { ++reports; };
    panel.midiToggles[0]->triggerClick();
    pump();
    EXPECT_EQ (reports, 1);
    ASSERT_EQ (panel.midiToggles.size(), 2);
    EXPECT_FALSE (devices.isMidiInputDeviceEnabled ("keys-1"));
    EXPECT_FALSE (panel.midiToggles[0]->getToggleState());
}

TEST (AudioMidiPanel, PollRebuildsTheMidiListOnlyWhenTheDevicesChange)
{
    FakeMidiInputs midi;
    midi.devices = midiDevices ({ { "Quorril Keys", "keys-1" }, { "Pedal Board", "pedal-7" } });
    juce::AudioDeviceManager devices;
    ui::AudioMidiPanel panel (devices);
    panel.setSize (680, 322);
    auto* first = panel.midiToggles[0];

    panel.timerCallback();
    EXPECT_EQ (panel.midiToggles[0], first) << "same devices: the toggles stay";

    const struct
    {
        const char* change;
        Devices devices;
        juce::StringArray texts;
    } cases[] = {
        { "order", { { "Pedal Board", "pedal-7" }, { "Quorril Keys", "keys-1" } }, { "Pedal Board", "Quorril Keys" } },
        { "plugged in", { { "Pedal Board", "pedal-7" }, { "Quorril Keys", "keys-1" }, { "Wind", "wind-2" } }, { "Pedal Board", "Quorril Keys", "Wind" } },
        { "same name, new identifier", { { "Pedal Board", "pedal-8" }, { "Quorril Keys", "keys-1" }, { "Wind", "wind-2" } }, { "Pedal Board", "Quorril Keys", "Wind" } },
    };

    for (const auto& c : cases)
    {
        midi.devices = midiDevices (c.devices);
        panel.timerCallback();
        EXPECT_EQ (toggleTexts (panel), c.texts) << c.change;
        const auto count = (int) c.devices.size();
        EXPECT_EQ (panel.midiToggles.size(), count) << c.change;
        EXPECT_EQ (panel.midiToggles.getLast()->getBounds(), juce::Rectangle<int> (452, 84 + 26 * (count - 1), 204, 24)) << c.change;
    }
}

TEST (AudioMidiPanel, NoMidiDevicesShowsWhereToPlugOneIn)
{
    FakeMidiInputs midi;
    juce::AudioDeviceManager devices;
    ui::AudioMidiPanel panel (devices);
    panel.setSize (680, 322);
    const juce::Rectangle<int> note (456, 86, 196, 32);

    EXPECT_TRUE (panel.midiToggles.isEmpty());
    EXPECT_GT (amberPixels (snapshot (panel), note), 20);

    midi.devices = midiDevices ({ { "Quorril Keys", "keys-1" } });
    panel.timerCallback();
    EXPECT_EQ (amberPixels (snapshot (panel), note), 0);

    midi.devices.clear();
    panel.timerCallback();
    EXPECT_GT (amberPixels (snapshot (panel), note), 20);
}

TEST (AudioMidiPanel, EditorOpensItOverTheCardsAndClosesItLater)
{
    EditorFixture f (Flavour::standalone);
    auto& editor = *f.editor;
    juce::AudioDeviceManager devices;

    editor.showSetupPanel();
    editor.openAudioMidiPanel (devices);
    ASSERT_NE (editor.audioMidiPanel, nullptr);
    EXPECT_EQ (editor.audioMidiPanel->getBounds(), juce::Rectangle<int> (20, 148, 680, 322));
    EXPECT_TRUE (editor.audioMidiPanel->isVisible());
    EXPECT_EQ (editor.audioMidiPanel->getParentComponent(), &editor);
    EXPECT_EQ (editor.setupButton.getButtonText(), "Back");
    pump();
    EXPECT_EQ (editor.setupPanel, nullptr) << "opening it closes the setup panel";

    // Done asks for the close; the panel goes on a later turn of the message loop.
    editor.audioMidiPanel->doneButton.onClick();
    EXPECT_NE (editor.audioMidiPanel, nullptr);
    pump();
    EXPECT_EQ (editor.audioMidiPanel, nullptr);
    EXPECT_EQ (editor.setupButton.getButtonText(), "Audio & MIDI");

    // Back twice before the close runs: one panel goes, the button reads the same.
    editor.openAudioMidiPanel (devices);
    editor.toggleAudioMidiPanel();
    editor.toggleAudioMidiPanel();
    pump();
    EXPECT_EQ (editor.audioMidiPanel, nullptr);
    EXPECT_EQ (editor.setupButton.getButtonText(), "Audio & MIDI");

    // A close still queued when the editor goes does nothing.
    editor.openAudioMidiPanel (devices);
    editor.closeAudioMidiPanel();
    f.editor.reset();
    pump();
}

TEST (AudioMidiPanel, OpeningAPanelClosesTheOneThatWasOpen)
{
    enum Panel
    {
        setup,
        mappings,
        audio
    };
    const std::pair<Panel, Panel> cases[] = { { setup, mappings }, { mappings, setup }, { setup, audio }, { mappings, audio } };

    for (const auto& [first, second] : cases)
    {
        SCOPED_TRACE (std::to_string (first) + " then " + std::to_string (second));
        juce::AudioDeviceManager devices; // outlives the panel that listens to it
        EditorFixture f (Flavour::standalone);
        auto& editor = *f.editor;
        const auto open = [&] (Panel panel)
        {
            if (panel == setup)
                editor.showSetupPanel();
            else if (panel == mappings)
                editor.showMappingsPanel();
            else
                editor.openAudioMidiPanel (devices);
        };

        open (first);
        open (second);
        pump();

        EXPECT_EQ (editor.setupPanel != nullptr, second == setup);
        EXPECT_EQ (editor.mappingsPanel != nullptr, second == mappings);
        EXPECT_EQ (editor.audioMidiPanel != nullptr, second == audio);
    }
}

TEST (AudioMidiPanel, WithoutAStandaloneHolderNothingOpensAndNothingIsSaved)
{
    for (auto flavour : { Flavour::plugin, Flavour::standalone })
    {
        EditorFixture f (flavour);
        f.editor->setupButton.setButtonText ("Audio & MIDI");
        f.editor->audioMidiButtonClicked();
        EXPECT_EQ (f.editor->audioMidiPanel, nullptr);
        EXPECT_EQ (f.editor->setupButton.getButtonText(), "Audio & MIDI");

        juce::AudioDeviceManager devices;
        f.editor->openAudioMidiPanel (devices);
        ASSERT_TRUE (f.editor->audioMidiPanel->onSettingsChanged != nullptr);
        f.editor->audioMidiPanel->onSettingsChanged();
        f.editor->audioMidiPanel.reset();
    }
}

} // namespace qel::test
