#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <memory>

namespace qel
{

/** A saved set-up whose device a start could not open stays the player's while the program plays
    through a fallback: the settings still hold it when the program has quit. The holder stores
    its device manager's record at the quit, and the framework records the fallback as chosen as
    soon as it enables a saved MIDI input. A choice in the audio panel, which the holder stores at
    once, replaces the kept set-up.

    Made a base of the window ahead of the framework's, it outlives the holder: the holder stores
    its record, then this puts the kept set-up back. */
class KeptDeviceSetup
{
public:
    KeptDeviceSetup() = default;
    ~KeptDeviceSetup();

    /** Keeps setup, which settings hold now under "audioSetup"; settings must outlive this. */
    void keep (juce::PropertySet& settings, const juce::XmlElement& setup);

    /** Call before the holder stores its record at the quit: a kept set-up that the settings no
        longer hold was replaced by the player. */
    void beforeTheHolderStores();

private:
    juce::PropertySet* settings = nullptr;
    std::unique_ptr<juce::XmlElement> kept;

    JUCE_DECLARE_NON_COPYABLE (KeptDeviceSetup)
};

} // namespace qel
