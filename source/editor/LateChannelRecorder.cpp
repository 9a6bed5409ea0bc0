#include "editor/LateChannelRecorder.h"

namespace qel::ui
{

namespace
{
constexpr int reportWaitMs = 2000;

/** Touched on the message thread only. */
juce::Array<LateChannelRecorder*>& livingRecorders()
{
    static juce::Array<LateChannelRecorder*> recorders;
    return recorders;
}

/** The channels of choice that the device has. */
juce::BigInteger present (juce::BigInteger choice, int channelCount)
{
    choice.setRange (channelCount, juce::jmax (0, choice.getHighestBit() + 1 - channelCount), false);
    return choice;
}
} // namespace

LateChannelRecorder::LateChannelRecorder (juce::AudioDeviceManager& dm, std::function<void()> recorded)
    : devices (dm)
    , onRecorded (std::move (recorded))
{
    jassert (forDevices (devices) == nullptr);
    livingRecorders().add (this);
    devices.addChangeListener (this);
}

LateChannelRecorder::~LateChannelRecorder()
{
    devices.removeChangeListener (this);
    livingRecorders().removeFirstMatchingValue (this);
}

LateChannelRecorder* LateChannelRecorder::forDevices (const juce::AudioDeviceManager& dm)
{
    for (auto* recorder : livingRecorders())
        if (&recorder->devices == &dm)
            return recorder;
    return nullptr;
}

void LateChannelRecorder::chosen (const juce::AudioDeviceManager::AudioDeviceSetup& setup)
{
    if (onChoice)
        onChoice();
    restored (setup);
}

void LateChannelRecorder::restored (const juce::AudioDeviceManager::AudioDeviceSetup& setup)
{
    unrecorded.reset();
    stopTimer();
    auto* device = devices.getCurrentAudioDevice();
    if (device == nullptr)
        return;

    // Recorded and saved once reported, at once when the device reports the channels already: what
    // the settings hold then is the record the quit stores, however quickly the device reported.
    unrecorded = setup;
    unrecorded->inputChannels = present (setup.inputChannels, device->getInputChannelNames().size());
    unrecorded->outputChannels = present (setup.outputChannels, device->getOutputChannelNames().size());
    startTimer (reportWaitMs);
    recordIfReported();
}

void LateChannelRecorder::changeListenerCallback (juce::ChangeBroadcaster*)
{
    recordIfReported();
}

void LateChannelRecorder::timerCallback()
{
    // A single further look: the device opens again and connects its ports afresh. A report that
    // comes after it is still recorded.
    stopTimer();
    if (! unrecorded.has_value())
        return;

    auto setup = devices.getAudioDeviceSetup();
    setup.inputChannels = unrecorded->inputChannels;
    setup.outputChannels = unrecorded->outputChannels;
    setup.useDefaultInputChannels = unrecorded->useDefaultInputChannels;
    setup.useDefaultOutputChannels = unrecorded->useDefaultOutputChannels;
    devices.setAudioDeviceSetup (setup, true);
    recordIfReported();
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
