#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <functional>
#include <optional>

namespace qel::ui
{

/** The one keeper of a device manager's pending channel choice: it keeps the manager's record of
    the choice (what the standalone holder saves and the next start restores) true to it.

    The device manager records a choice with the channels the device reports as it opens; a JACK
    device learns of its new port connections a server cycle later, so on a busy machine the record
    held the channels in between, often none, and the next start played nothing. Once the device
    reports the chosen channels (at once, when it already does) they are recorded again and saved,
    so the settings hold the record a quit would store as soon as there is one.

    The device hears of its connections from the server and reads them on the message thread; on a
    busy machine it can read them before the server has put them into effect, and then hears of
    nothing more and plays nothing. A choice still unreported after a while is applied once more,
    and then stays as the device opened it. Channels the device no longer has (a port gone since
    the choice was saved) are left out of what is waited for, so they never open the device again.

    Each choice replaces the one still pending, so the latest choice always wins. The program keeps
    one for its devices for its whole run; the audio panel finds it by the devices, so a choice made
    just before the panel closes is still recorded. */
class LateChannelRecorder : private juce::ChangeListener,
                            private juce::Timer
{
public:
    /** onRecorded runs after each record, to save it. One recorder per device manager. */
    LateChannelRecorder (juce::AudioDeviceManager&, std::function<void()> onRecorded);
    ~LateChannelRecorder() override;

    /** The recorder living for these devices, or null. */
    static LateChannelRecorder* forDevices (const juce::AudioDeviceManager&);

    /** Call once the device manager has taken setup as the player's choice in the audio panel;
        only the channels and their default flags are read. Runs onChoice first. */
    void chosen (const juce::AudioDeviceManager::AudioDeviceSetup& setup);

    /** Call once the device manager has opened the channels of setup, a choice saved earlier. */
    void restored (const juce::AudioDeviceManager::AudioDeviceSetup& setup);

    /** Runs at each choice of the player's, before it is saved. */
    std::function<void()> onChoice;

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void timerCallback() override;
    bool reportsOtherChannels (const juce::AudioDeviceManager::AudioDeviceSetup& setup) const;
    void recordIfReported();

    juce::AudioDeviceManager& devices;
    std::function<void()> onRecorded;
    std::optional<juce::AudioDeviceManager::AudioDeviceSetup> unrecorded;

    JUCE_DECLARE_NON_COPYABLE (LateChannelRecorder)
};

} // namespace qel::ui
