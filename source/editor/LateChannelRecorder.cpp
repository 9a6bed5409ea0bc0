#include "editor/LateChannelRecorder.h"

namespace qel::ui
{

namespace
{
constexpr int reportWaitMs = 2000;
constexpr int maxApplications = 5;
} // namespace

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
    stopTimer();
    if (devices.getCurrentAudioDevice() == nullptr || ! reportsOtherChannels (setup))
        return;

    unrecorded = setup;
    applications = 0;
    startTimer (reportWaitMs);
}

void LateChannelRecorder::changeListenerCallback (juce::ChangeBroadcaster*)
{
    recordIfReported();
}

void LateChannelRecorder::timerCallback()
{
    if (unrecorded.has_value() && ++applications <= maxApplications)
    {
        // The device opens again and connects its ports afresh.
        auto setup = devices.getAudioDeviceSetup();
        setup.inputChannels = unrecorded->inputChannels;
        setup.outputChannels = unrecorded->outputChannels;
        setup.useDefaultInputChannels = unrecorded->useDefaultInputChannels;
        setup.useDefaultOutputChannels = unrecorded->useDefaultOutputChannels;
        devices.setAudioDeviceSetup (setup, true);
        recordIfReported();
        return;
    }

    unrecorded.reset();
    stopTimer();
}

void LateChannelRecorder::recordIfReported()
{
    if (! unrecorded.has_value() || reportsOtherChannels (*unrecorded))
        return;

    // Enabling no MIDI input is the framework's one way to record the set-up afresh without
    // touching a device.
    unrecorded.reset();
    stopTimer();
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
