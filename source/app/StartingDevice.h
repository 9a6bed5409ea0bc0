#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <memory>

namespace qel
{

/** The audio device the program starts on. A saved device that its type still lists is kept.
    Otherwise (a first start, or the saved device is gone) the program plays through a running
    JACK server, which holds the sound card while it runs, and else through ALSA.

    The framework's holder reads the set-up from "audioSetup" as it opens the devices (left to
    itself it takes the first type that lists any device, ALSA). This stores the choice there, with
    the saved MIDI inputs, as a choice made in the audio panel is stored; a first start on ALSA is
    left to the framework and stores nothing. Returns the saved set-up when it was kept. */
std::unique_ptr<juce::XmlElement> chooseStartingDevice (juce::PropertySet& settings);

/** Once the holder has opened its devices: when the kept saved device did not open (a card that
    JACK holds is listed but busy), the devices move to a running JACK server. True when the saved
    device is open. */
bool keepSavedDeviceIfOpen (juce::AudioDeviceManager& devices, const juce::XmlElement& kept);

} // namespace qel
