#include "editor/QelHarmonizerPluginAudioProcessorEditor.h"

#include "editor/AudioMidiPanel.h"
#include "editor/MappingsPanel.h"
#include "editor/OnboardingPanel.h"

QelHarmonizerPluginAudioProcessorEditor::QelHarmonizerPluginAudioProcessorEditor (QelHarmonizerPluginAudioProcessor& p)
    : juce::AudioProcessorEditor (p)
    , processorRef (p)
{
    setLookAndFeel (&lookAndFeel);
    setSize (720, 584);
    startTimer (33);
}

QelHarmonizerPluginAudioProcessorEditor::~QelHarmonizerPluginAudioProcessorEditor()
{
    releaseTypingNotes();
    setupPanel.reset();
    mappingsPanel.reset();
    setLookAndFeel (nullptr);
}

bool QelHarmonizerPluginAudioProcessorEditor::isStandaloneBuild() const { return isStandaloneWrapper(); }
void QelHarmonizerPluginAudioProcessorEditor::resized() {}
juce::Rectangle<int> QelHarmonizerPluginAudioProcessorEditor::getCardBounds (int) const { return {}; }
juce::Rectangle<int> QelHarmonizerPluginAudioProcessorEditor::getStatusBoxBounds (int) const { return {}; }
juce::Rectangle<int> QelHarmonizerPluginAudioProcessorEditor::getPanelBounds() const { return {}; }
juce::Rectangle<int> QelHarmonizerPluginAudioProcessorEditor::getStripBounds() const { return {}; }
juce::String QelHarmonizerPluginAudioProcessorEditor::gainTextFromValue (double) { return {}; }
juce::String QelHarmonizerPluginAudioProcessorEditor::percentTextFromValue (double) { return {}; }
double QelHarmonizerPluginAudioProcessorEditor::percentValueFromText (const juce::String&) { return 0.0; }
void QelHarmonizerPluginAudioProcessorEditor::styleLabel (juce::Label&, const juce::Font&, juce::Colour, juce::Justification) {}
void QelHarmonizerPluginAudioProcessorEditor::initGainKnob (juce::Slider&, juce::Label&, const juce::String&, const juce::String&, const juce::String&,
                                                            std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment>&) {}
void QelHarmonizerPluginAudioProcessorEditor::updateHearMeCaption() {}
void QelHarmonizerPluginAudioProcessorEditor::hearMeToggled() {}
bool QelHarmonizerPluginAudioProcessorEditor::isTextEditorFocused() { return false; }

// The processor's one reach into the editor lives here, so nothing under processor/ depends on the UI.
juce::AudioProcessorEditor* QelHarmonizerPluginAudioProcessor::createEditor()
{
    return new QelHarmonizerPluginAudioProcessorEditor (*this);
}
