#include "editor/QelHarmonizerPluginAudioProcessorEditor.h"

juce::String qel::ui::intervalName (int) { return {}; }

void QelHarmonizerPluginAudioProcessorEditor::initVoiceCard (qel::ui::VoiceCard&, const juce::String&, const juce::String&, const juce::String&, const juce::String&) {}
void QelHarmonizerPluginAudioProcessorEditor::layoutVoiceCard (qel::ui::VoiceCard&, int) {}
void QelHarmonizerPluginAudioProcessorEditor::updateVoiceDisplay (qel::ui::VoiceCard&, int, const juce::String&, const juce::String&, const juce::String&, int&, bool&) {}
juce::String QelHarmonizerPluginAudioProcessorEditor::centsTextFromValue (double) { return {}; }
double QelHarmonizerPluginAudioProcessorEditor::centsValueFromText (const juce::String&) { return 0.0; }
