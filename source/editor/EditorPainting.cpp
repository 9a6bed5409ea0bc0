/*
 * Defines the editor's paint and status-box painting with empty bodies, so neither draws anything.
 */
#include "editor/QelHarmonizerPluginAudioProcessorEditor.h"

void QelHarmonizerPluginAudioProcessorEditor::paint (juce::Graphics&) {}
void QelHarmonizerPluginAudioProcessorEditor::paintStatusBox (juce::Graphics&, juce::Rectangle<int>, const juce::String&, const juce::String&, juce::Colour, bool, bool) {}
