#include "editor/MappingsPanel.h"

QelHarmonizerPluginAudioProcessorEditor::MappingsPanel::MappingsPanel (QelHarmonizerPluginAudioProcessorEditor& e)
    : editor (e)
{
}
QelHarmonizerPluginAudioProcessorEditor::MappingsPanel::~MappingsPanel() = default;
void QelHarmonizerPluginAudioProcessorEditor::MappingsPanel::refresh() {}
void QelHarmonizerPluginAudioProcessorEditor::MappingsPanel::paint (juce::Graphics&) {}
void QelHarmonizerPluginAudioProcessorEditor::MappingsPanel::resized() {}

QelHarmonizerPluginAudioProcessorEditor::MappingsPanel::Row::Row (MappingsPanel& o, const qel::MidiMapping& m)
    : owner (o)
    , mapping (m)
{
}
QelHarmonizerPluginAudioProcessorEditor::MappingsPanel::Row::~Row() = default;
void QelHarmonizerPluginAudioProcessorEditor::MappingsPanel::Row::paint (juce::Graphics&) {}
void QelHarmonizerPluginAudioProcessorEditor::MappingsPanel::Row::resized() {}

void QelHarmonizerPluginAudioProcessorEditor::showMappingsPanel() {}
void QelHarmonizerPluginAudioProcessorEditor::closeMappingsPanel() {}
void QelHarmonizerPluginAudioProcessorEditor::resetMappingsToDefaults() {}
void QelHarmonizerPluginAudioProcessorEditor::mapsButtonClicked() {}
void QelHarmonizerPluginAudioProcessorEditor::resetButtonClicked() {}
