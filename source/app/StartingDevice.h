#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <memory>

namespace qel
{

/** What the framework's holder is given to open the devices with at a start. */
struct StartingDevice
{
    /** The set-up saved earlier, which the holder reads from "audioSetup" and opens when its device
        is listed and opens; null on a first start. */
    std::unique_ptr<juce::XmlElement> saved;

    /** The device name the holder falls back to when the saved device is not listed or does not
        open: a running JACK server's, which holds the sound card while it runs. Empty when no
        server answers: the framework then opens the saved type's default device, or the first
        type's that lists one (ALSA). The fallback opens on its own defaults (the saved rate,
        buffer size and channels are the saved device's), and opens straight away: nothing else
        is opened, and no device type is changed with a device open, before it. */
    juce::String fallbackDeviceName;
};

/** Chooses what the holder opens. A saved set-up is left as it is. A first start plays through a
    running JACK server, whose default devices are stored in "audioSetup" as a choice made in the
    audio panel is stored; on ALSA it is left to the framework and stores nothing. */
StartingDevice chooseStartingDevice (juce::PropertySet& settings);

/** Whether the devices run the device the saved set-up names. */
bool runsSavedDevice (juce::AudioDeviceManager& devices, const juce::XmlElement& saved);

} // namespace qel
