#include "editor/LateChannelRecorder.h"

namespace qel::ui
{

LateChannelRecorder::LateChannelRecorder (juce::AudioDeviceManager& dm)
    : devices (dm)
{
    devices.addChangeListener (this);
}

LateChannelRecorder::~LateChannelRecorder()
{
    devices.removeChangeListener (this);
}

void LateChannelRecorder::chosen (const juce::AudioDeviceManager::AudioDeviceSetup& setup)
{
    unrecorded.reset();
    if (devices.getCurrentAudioDevice() != nullptr && reportsOtherChannels (setup))
        unrecorded = setup;
}

void LateChannelRecorder::changeListenerCallback (juce::ChangeBroadcaster*)
{
    if (! unrecorded.has_value() || reportsOtherChannels (*unrecorded))
        return;

    // Enabling no MIDI input is the framework's one way to record the set-up afresh without
    // touching a device.
    unrecorded.reset();
    devices.setMidiInputDeviceEnabled ({}, true);

    if (onRecorded)
        onRecorded();
}

bool LateChannelRecorder::reportsOtherChannels (const juce::AudioDeviceManager::AudioDeviceSetup& setup) const
{
    const auto current = devices.getAudioDeviceSetup();
    return (! setup.useDefaultInputChannels && current.inputChannels != setup.inputChannels)
           || (! setup.useDefaultOutputChannels && current.outputChannels != setup.outputChannels);
}

} // namespace qel::ui
