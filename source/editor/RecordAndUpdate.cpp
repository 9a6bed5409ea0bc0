/*
 * Gives the editor's record and update handlers empty bodies, so each call returns at once with no
 * effect.
 */
#include "editor/QelHarmonizerPluginAudioProcessorEditor.h"

void QelHarmonizerPluginAudioProcessorEditor::updateRecordButton() {}
void QelHarmonizerPluginAudioProcessorEditor::toggleRecording() {}
void QelHarmonizerPluginAudioProcessorEditor::recordButtonClicked() {}
void QelHarmonizerPluginAudioProcessorEditor::updateButtonClicked() {}
