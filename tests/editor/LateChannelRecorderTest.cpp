#include "editor/LateChannelRecorder.h"
#include "editor/AudioMidiPanel.h"
#include "editor/EditorFixture.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace qel::test
{
namespace
{
struct Opening
{
    juce::BigInteger inputs, outputs;
};

/** When the device reports the channels it opened. */
struct Reporting
{
    int delayMs = 100;
    /** The next open is never reported. */
    bool missNext = false;
    /** No open is ever reported. */
    bool never = false;
};

/** A device that, as a JACK device does, learns of the channels it opened a moment after it opens
    and then tells its type, and so the device manager. An open can be marked to never hear of them,
    as a JACK device that read its connections before the server put them into effect. Opening it
    only notes what was asked for. */
class LateReportingDevice : public juce::AudioIODevice,
                            private juce::Timer
{
public:
    LateReportingDevice (std::vector<Opening>& openingLog, Reporting& reportingOfType, std::function<void()> notifyType)
        : juce::AudioIODevice ("Late Interface", "Late")
        , openings (openingLog)
        , reporting (reportingOfType)
        , notify (std::move (notifyType))
    {
    }

    ~LateReportingDevice() override { close(); }

    juce::StringArray getOutputChannelNames() override { return { "out 1", "out 2", "out 3", "out 4" }; }
    juce::StringArray getInputChannelNames() override { return { "in 1", "in 2" }; }
    juce::Array<double> getAvailableSampleRates() override { return { 48000.0 }; }
    juce::Array<int> getAvailableBufferSizes() override { return { 128 }; }
    int getDefaultBufferSize() override { return 128; }

    juce::String open (const juce::BigInteger& inputs, const juce::BigInteger& outputs, double, int) override
    {
        close();
        openings.push_back ({ inputs, outputs });
        asked = { inputs, outputs };
        reported = {};
        opened = true;

        if (! std::exchange (reporting.missNext, false) && ! reporting.never)
            startTimer (reporting.delayMs);
        return {};
    }

    void close() override
    {
        stopTimer();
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
    int getCurrentBufferSizeSamples() override { return 128; }
    double getCurrentSampleRate() override { return 48000.0; }
    int getCurrentBitDepth() override { return 24; }
    juce::BigInteger getActiveOutputChannels() const override { return reported.outputs; }
    juce::BigInteger getActiveInputChannels() const override { return reported.inputs; }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }

private:
    /** Only the channels it has can be active. */
    static juce::BigInteger below (const juce::BigInteger& channels, int count)
    {
        juce::BigInteger present;
        present.setRange (0, count, true);
        return channels & present;
    }

    void timerCallback() override
    {
        stopTimer();
        reported = { below (asked.inputs, getInputChannelNames().size()), below (asked.outputs, getOutputChannelNames().size()) };
        notify();
    }

    std::vector<Opening>& openings;
    Reporting& reporting;
    std::function<void()> notify;
    juce::AudioIODeviceCallback* callback = nullptr;
    Opening asked, reported;
    bool opened = false;
};

class LateReportingDevices : public juce::AudioIODeviceType
{
public:
    LateReportingDevices()
        : juce::AudioIODeviceType ("Late")
    {
    }

    void scanForDevices() override {}
    juce::StringArray getDeviceNames (bool) const override { return { "Late Interface" }; }
    int getDefaultDeviceIndex (bool) const override { return 0; }
    int getIndexOfDevice (juce::AudioIODevice* device, bool) const override { return device != nullptr ? 0 : -1; }
    bool hasSeparateInputsAndOutputs() const override { return false; }

    juce::AudioIODevice* createDevice (const juce::String&, const juce::String&) override
    {
        return new LateReportingDevice (openings, reporting, [this]
                                        { callDeviceChangeListeners(); });
    }

    std::vector<Opening> openings;
    Reporting reporting;
};

juce::BigInteger bits (std::initializer_list<int> channels)
{
    juce::BigInteger result;
    for (auto c : channels)
        result.setBit (c);
    return result;
}

/** How the channels were chosen. */
enum class Choice
{
    restored,               // the holder opened the device from the saved set-up and the window passed it on
    inThePanel,             // in the audio panel, left open
    inThePanelThenDone,     // in the audio panel, closed at once
    inThePanelOverARestore, // in the audio panel while a restored choice still waits for its report
};
} // namespace

// The device learns of its channels a moment after each open, as JACK does. Where it misses that
// report (a JACK device on a busy machine), the choice is applied again, once, and recorded and
// saved when the device reports it; a slow report (up to the 2 s the recorder waits) costs no open,
// a device that never reports is opened once more and no more, a side left on its default
// channels is not waited for, and a restored choice naming an input the device no longer has
// opens it once.
TEST (LateChannelRecorder, AChoiceTheDeviceReportsLateIsRecordedAndSavedOnceAfterOneMoreOpenAtMost)
{
    enum class Report
    {
        inTime,
        slow,
        missed,
        never
    };
    const struct
    {
        const char* name;
        Choice choice;
        juce::BigInteger restoredInputs;
        bool defaultInputs;
        Report report;
        size_t opens;
        juce::BigInteger lastInputs;
        const char* savedInputs; // null: no save at all; empty: the default inputs
    } cases[] = {
        { "restored", Choice::restored, bits ({ 1 }), false, Report::missed, 2, bits ({ 1 }), "10" },
        { "restored, reported slowly", Choice::restored, bits ({ 1 }), false, Report::slow, 1, bits ({ 1 }), "10" },
        { "restored, never reported", Choice::restored, bits ({ 1 }), false, Report::never, 2, bits ({ 1 }), nullptr },
        { "restored on the default inputs", Choice::restored, bits ({ 0, 1 }), true, Report::inTime, 1, bits ({ 0 }), "" },
        { "in the panel", Choice::inThePanel, {}, false, Report::missed, 2, bits ({ 0 }), "1" },
        { "in the panel, then Done", Choice::inThePanelThenDone, {}, false, Report::missed, 2, bits ({ 0 }), "1" },
        // The restore is not applied again over the player's choice.
        { "in the panel over a restore", Choice::inThePanelOverARestore, bits ({ 1 }), false, Report::missed, 2, bits ({ 0 }), "1" },
        { "restored with an input gone", Choice::restored, bits ({ 3 }), false, Report::inTime, 1, bits ({ 3 }), "0" },
    };
    const auto outputs = bits ({ 2, 3 });

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::AudioDeviceManager devices;
        auto type = std::make_unique<LateReportingDevices>();
        auto& late = *type;
        devices.addAudioDeviceType (std::move (type)); // the only type, so nothing else is scanned
        ASSERT_TRUE (devices.initialise (1, 2, nullptr, false).isEmpty());
        ASSERT_TRUE (pumpUntil ([&]
                                { return devices.getAudioDeviceSetup().outputChannels == bits ({ 0, 1 }); },
                                20000));

        int saves = 0;
        std::unique_ptr<juce::XmlElement> saved;
        // As the program's window keeps it, saving through the holder.
        ui::LateChannelRecorder recorder (devices, [&]
                                          {
                                              ++saves;
                                              saved = devices.createStateXml(); });
        const auto firstOpening = late.openings.size();
        late.reporting.missNext = c.report == Report::missed;
        late.reporting.never = c.report == Report::never;
        late.reporting.delayMs = c.report == Report::slow ? 1200 : 100;

        if (c.choice == Choice::restored || c.choice == Choice::inThePanelOverARestore)
        {
            auto restored = devices.getAudioDeviceSetup();
            restored.inputChannels = c.restoredInputs;
            restored.outputChannels = outputs;
            restored.useDefaultInputChannels = c.defaultInputs;
            restored.useDefaultOutputChannels = false;
            ASSERT_TRUE (devices.setAudioDeviceSetup (restored, true).isEmpty());
            recorder.restored (restored);
        }

        std::unique_ptr<EditorFixture> f;
        if (c.choice != Choice::restored)
        {
            f = std::make_unique<EditorFixture> (Flavour::standalone);
            f->editor->openAudioMidiPanel (devices);
            auto& panel = *f->editor->audioMidiPanel;
            ASSERT_EQ (panel.outputPairBox.getNumItems(), 2);
            panel.outputPairBox.setSelectedItemIndex (1, juce::sendNotificationSync);

            if (c.choice == Choice::inThePanelThenDone)
            {
                panel.doneButton.onClick();
                ASSERT_TRUE (pumpUntil ([&]
                                        { return f->editor->audioMidiPanel == nullptr; },
                                        5000));
            }
        }

        if (c.savedInputs != nullptr)
        {
            ASSERT_TRUE (pumpUntil ([&]
                                    { return saves > 0; },
                                    20000))
                << "never recorded again";
        }
        // Longer than the recorder waits for a report, three times over for a device that never
        // reports: nothing more is applied or saved.
        pumpUntil ([]
                   { return false; },
                   c.report == Report::never ? 7000 : 3000);

        ASSERT_EQ (late.openings.size() - firstOpening, c.opens);
        const auto& last = late.openings.back();
        EXPECT_EQ (last.inputs, c.lastInputs);
        EXPECT_EQ (last.outputs, outputs);
        EXPECT_EQ (saves, c.savedInputs != nullptr ? 1 : 0);
        if (c.savedInputs == nullptr)
            continue;
        ASSERT_NE (saved, nullptr);
        EXPECT_EQ (saved->getStringAttribute ("audioDeviceInChans"), c.savedInputs);
        EXPECT_EQ (saved->hasAttribute ("audioDeviceInChans"), ! c.defaultInputs);
        EXPECT_EQ (saved->getStringAttribute ("audioDeviceOutChans"), outputs.toString (2));
        EXPECT_TRUE (devices.createStateXml()->isEquivalentTo (saved.get(), false));
    }
}

} // namespace qel::test
