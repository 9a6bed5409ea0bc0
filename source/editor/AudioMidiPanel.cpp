#include "editor/AudioMidiPanel.h"

#include "editor/QelHarmonizerPluginAudioProcessorEditor.h"

namespace qel::ui
{
std::function<juce::Array<juce::MidiDeviceInfo>()> AudioMidiPanel::availableMidiInputs = []
{ return juce::MidiInput::getAvailableDevices(); };

AudioMidiPanel::AudioMidiPanel (juce::AudioDeviceManager& dm)
    : deviceManager (dm)
{
}
AudioMidiPanel::~AudioMidiPanel() = default;
void AudioMidiPanel::paint (juce::Graphics&) {}
void AudioMidiPanel::resized() {}
void AudioMidiPanel::changeListenerCallback (juce::ChangeBroadcaster*) {}
void AudioMidiPanel::timerCallback() {}
void AudioMidiPanel::refresh() {}
void AudioMidiPanel::fillDeviceBox (juce::ComboBox&, const juce::StringArray&, const juce::String&) {}
void AudioMidiPanel::rebuildMidiList() {}
void AudioMidiPanel::applyDeviceChoice (bool) {}
void AudioMidiPanel::applyChannelChoice() {}
void AudioMidiPanel::applyBufferChoice() {}
void AudioMidiPanel::applySetup (const juce::AudioDeviceManager::AudioDeviceSetup&) {}
} // namespace qel::ui

void QelHarmonizerPluginAudioProcessorEditor::toggleAudioMidiPanel() {}
void QelHarmonizerPluginAudioProcessorEditor::closeAudioMidiPanel() {}
void QelHarmonizerPluginAudioProcessorEditor::audioMidiButtonClicked() {}
