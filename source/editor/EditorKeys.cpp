/*
 * Gives the editor's learn, keys, typing and focus handlers bodies that do nothing. keyPressed and
 * keyStateChanged return false, leaving key events unconsumed, and keyToSemitone returns -1 for
 * every character.
 */
#include "editor/QelHarmonizerPluginAudioProcessorEditor.h"

void QelHarmonizerPluginAudioProcessorEditor::learnButtonClicked() {}
void QelHarmonizerPluginAudioProcessorEditor::keysButtonClicked() {}
int QelHarmonizerPluginAudioProcessorEditor::keyToSemitone (juce::juce_wchar) { return -1; }
void QelHarmonizerPluginAudioProcessorEditor::setMusicalTyping (bool) {}
void QelHarmonizerPluginAudioProcessorEditor::releaseTypingNotes() {}
bool QelHarmonizerPluginAudioProcessorEditor::keyStateChanged (bool) { return false; }
bool QelHarmonizerPluginAudioProcessorEditor::keyPressed (const juce::KeyPress&) { return false; }
void QelHarmonizerPluginAudioProcessorEditor::focusLost (FocusChangeType) {}
