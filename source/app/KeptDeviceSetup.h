#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <memory>

namespace qel
{

/** A saved set-up that a start could not open as saved (its device away, or channels the device
    lacks) stays the player's while the program plays through what did open: the settings hold it
    whenever the holder has stored its device manager's record, which names what opened. The MIDI
    inputs of that record are the player's present choice and are kept with it. Only an audio
    choice of the player's (a device, channels or a buffer size in the audio panel) replaces it.

    Made a base of the window ahead of the framework's, it outlives the holder: the holder stores
    its record as it goes, then this puts the kept set-up back. */
class KeptDeviceSetup : private juce::ChangeListener
{
public:
    KeptDeviceSetup() = default;
    ~KeptDeviceSetup() override;

    /** Keeps setup, which settings hold now under "audioSetup", while devices play something else;
        settings must outlive this, devices must outlive it or be let go first. */
    void keep (juce::PropertySet& settings, const juce::XmlElement& setup, juce::AudioDeviceManager& devices);

    /** The player made an audio choice: what the holder stores from now on is the player's. */
    void replaced();

    /** Puts the kept set-up back over what the holder stored, with the stored MIDI inputs. */
    void restore();

    /** Call before the devices go. */
    void letGoOfDevices();

private:
    // The holder stores its record when the panel changes something, and the device manager tells
    // of every such change after the fact.
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    juce::PropertySet* settings = nullptr;
    juce::AudioDeviceManager* devices = nullptr;
    std::unique_ptr<juce::XmlElement> kept;

    JUCE_DECLARE_NON_COPYABLE (KeptDeviceSetup)
};

} // namespace qel
