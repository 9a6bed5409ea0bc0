#include "editor/QelHarmonizerPluginAudioProcessorEditor.h"

void QelHarmonizerPluginAudioProcessorEditor::timerCallback() {}
bool QelHarmonizerPluginAudioProcessorEditor::usesLaptopSpeakers() const { return false; }
