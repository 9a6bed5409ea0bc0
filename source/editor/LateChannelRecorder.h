#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <functional>
#include <optional>

namespace qel::ui
{

/** Keeps the device manager's record of a channel choice (what the standalone holder saves and the
    next start restores) true to the choice. The device manager records a choice with the channels
    the device reports as it opens; a JACK device learns of its new port connections a server cycle
    later, so on a busy machine the record held the channels in between, often none, and the next
    start played nothing. Once the device reports the chosen channels they are recorded again.

    The device hears of its connections from the server and reads them on the message thread; on a
    busy machine it can read them before the server has put them into effect, and then hears of
    nothing more and plays nothing. A choice still unreported after a while is applied again, a few
    times at most. */
class LateChannelRecorder : private juce::ChangeListener,
                            private juce::Timer
{
public:
    explicit LateChannelRecorder (juce::AudioDeviceManager&);
    ~LateChannelRecorder() override;

    /** Call once the device manager has taken setup's channels as the user's choice; only the
        channels and their default flags are read. */
    void chosen (const juce::AudioDeviceManager::AudioDeviceSetup& setup);

    /** Called after a late record. */
    std::function<void()> onRecorded;

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void timerCallback() override;
    bool reportsOtherChannels (const juce::AudioDeviceManager::AudioDeviceSetup& setup) const;
    void recordIfReported();

    juce::AudioDeviceManager& devices;
    std::optional<juce::AudioDeviceManager::AudioDeviceSetup> unrecorded;
    int applications = 0;

    JUCE_DECLARE_NON_COPYABLE (LateChannelRecorder)
};

} // namespace qel::ui
