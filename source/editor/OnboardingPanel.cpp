#include "editor/OnboardingPanel.h"

#include "editor/QelHarmonizerPluginAudioProcessorEditor.h"

namespace qel::ui
{
std::optional<Daw> recogniseHost (juce::PluginHostType::HostType) { return {}; }
juce::String setupGuideAddress (int) { return {}; }

OnboardingPanel::OnboardingPanel() = default;
OnboardingPanel::~OnboardingPanel() = default;
void OnboardingPanel::setLiveStatus (const LiveStatus& s) { liveStatus = s; }
void OnboardingPanel::setDaw (Daw d) { daw = d; }
void OnboardingPanel::paint (juce::Graphics&) {}
void OnboardingPanel::resized() {}
} // namespace qel::ui

void QelHarmonizerPluginAudioProcessorEditor::showSetupPanel() {}
void QelHarmonizerPluginAudioProcessorEditor::closeSetupPanel() {}
void QelHarmonizerPluginAudioProcessorEditor::openSetupGuides (std::optional<qel::ui::Daw>) {}
bool QelHarmonizerPluginAudioProcessorEditor::openSetupGuide (int) { return false; }
void QelHarmonizerPluginAudioProcessorEditor::setupButtonClicked() {}
void QelHarmonizerPluginAudioProcessorEditor::setupGuidesButtonClicked() {}
