/*
 * Opens and closes the overlay panels and carries out the mapping reset and the setup-guide links.
 * Showing a panel first closes any conflicting panel, places it in the shared rectangle and turns
 * its toggle button into "Back". Closing restores the button and destroys the panel in a callAsync
 * guarded by a SafePointer, so a panel's own button can close it safely. The audio-and-MIDI panel
 * exists only where a standalone holder provides the device manager, and its settings are saved
 * back through that holder.
 */
#include "editor/QelHarmonizerPluginAudioProcessorEditor.h"

#include "editor/AudioMidiPanel.h"
#include "editor/MappingsPanel.h"
#include "editor/OnboardingPanel.h"
#include "editor/UiSettings.h"
#include "platform/UrlLauncher.h"

#include <juce_audio_utils/juce_audio_utils.h>
// The holder's header needs the audio utilities above it.
#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

void QelHarmonizerPluginAudioProcessorEditor::showSetupPanel()
{
    // Showing the panel again while it is open does nothing.
    if (setupPanel != nullptr)
        return;

    // That close is deferred, so the mappings panel stays until the next turn, still underneath
    // the new one.
    if (mappingsPanel != nullptr)
        closeMappingsPanel();

    setupPanel = std::make_unique<qel::ui::OnboardingPanel>();
    setupPanel->onClose = [this]
    { closeSetupPanel(); };
    setupPanel->onOpenGuide = [this] (qel::ui::Daw d)
    { openSetupGuides (d); };
    addAndMakeVisible (*setupPanel);
    // All three panels use this same rectangle.
    setupPanel->setBounds (20, 148, getWidth() - 40, 322);
    // The panel receives the current live status at opening.
    setupPanel->setLiveStatus (liveStatus);
    setupButton.setButtonText ("Back");
}

void QelHarmonizerPluginAudioProcessorEditor::closeSetupPanel()
{
    // Every close route, whether Back, the Setup button or the panel's own close, records
    // onboarding as done.
    qel::ui::writeUiValue (qel::ui::onboardingDoneKey, true);

    // Done may have started this close from inside the panel, so the panel goes on a later turn.
    juce::MessageManager::callAsync ([editor = juce::Component::SafePointer<QelHarmonizerPluginAudioProcessorEditor> (this)]
                                     {
                                         // The SafePointer is null if the editor was deleted
                                         // before this turn ran; in that case there is nothing to
                                         // reset.
                                         if (editor == nullptr)
                                             return;

                                         editor->setupPanel.reset();
                                         editor->setupButton.setButtonText ("Setup"); });
}

void QelHarmonizerPluginAudioProcessorEditor::openSetupGuides (std::optional<qel::ui::Daw> daw)
{
    // No DAW gives page 0, Logic Pro gives page 2 and any other DAW gives page 1.
    const int pageIndex = ! daw.has_value() ? 0 : (*daw == qel::ui::Daw::logicPro ? 2 : 1);

    if (openSetupGuide (pageIndex))
        return;

    statusMessage = "Couldn't open your browser. Setup guides: " + juce::String (qel::ui::setupPageAddress);
    // At 33 ms per tick, 150 ticks keeps the message up for about five seconds.
    statusMessageTicks = 150;
    repaint();
}

bool QelHarmonizerPluginAudioProcessorEditor::openSetupGuide (int pageIndex)
{
    return qel::platform::openUrl (qel::ui::setupGuideAddress (pageIndex));
}

void QelHarmonizerPluginAudioProcessorEditor::setupButtonClicked()
{
    if (setupPanel != nullptr)
        closeSetupPanel();
    else
        showSetupPanel();
}

void QelHarmonizerPluginAudioProcessorEditor::setupGuidesButtonClicked()
{
    // The host type picks the guide; a host that recogniseHost does not place gives no value, and
    // so page 0.
    openSetupGuides (qel::ui::recogniseHost (juce::PluginHostType().type));
}

void QelHarmonizerPluginAudioProcessorEditor::showMappingsPanel()
{
    if (mappingsPanel != nullptr)
        return;

    if (setupPanel != nullptr)
        closeSetupPanel();

    mappingsPanel = std::make_unique<MappingsPanel> (*this);
    addAndMakeVisible (*mappingsPanel);
    mappingsPanel->setBounds (20, 148, getWidth() - 40, 322);
    // Fills the new panel from the current mapping table.
    mappingsPanel->refresh();
    mapsButton.setButtonText ("Back");
}

void QelHarmonizerPluginAudioProcessorEditor::closeMappingsPanel()
{
    // Deferred, so the panel's own Close button never deletes the panel it runs in.
    juce::MessageManager::callAsync ([editor = juce::Component::SafePointer<QelHarmonizerPluginAudioProcessorEditor> (this)]
                                     {
                                         if (editor == nullptr)
                                             return;

                                         editor->mappingsPanel.reset();
                                         editor->mapsButton.setButtonText ("Maps"); });
}

void QelHarmonizerPluginAudioProcessorEditor::resetMappingsToDefaults()
{
    auto& table = processorRef.mappingTable;
    // Empties the table, disarms learn and advances revision before saving, so the saved state is
    // the emptied table.
    table.clear();
    table.learnArmed = false;
    table.revision.fetch_add (1);
    processorRef.saveMappingsIfChanged();

    // An open mappings panel is refreshed so it shows the emptied table.
    if (mappingsPanel != nullptr)
        mappingsPanel->refresh();
}

void QelHarmonizerPluginAudioProcessorEditor::mapsButtonClicked()
{
    if (mappingsPanel != nullptr)
        closeMappingsPanel();
    else
        showMappingsPanel();
}

void QelHarmonizerPluginAudioProcessorEditor::resetButtonClicked()
{
    resetMappingsToDefaults();
}

void QelHarmonizerPluginAudioProcessorEditor::toggleAudioMidiPanel()
{
    // The same call closes the panel when it is open and opens it otherwise.
    if (audioMidiPanel != nullptr)
    {
        closeAudioMidiPanel();
        return;
    }

    // Only the standalone program has a holder; a plug-in's devices belong to its host.
    if (auto* holder = juce::StandalonePluginHolder::getInstance())
        openAudioMidiPanel (holder->deviceManager);
}

void QelHarmonizerPluginAudioProcessorEditor::openAudioMidiPanel (juce::AudioDeviceManager& deviceManager)
{
    if (setupPanel != nullptr)
        closeSetupPanel();

    if (mappingsPanel != nullptr)
        closeMappingsPanel();

    audioMidiPanel = std::make_unique<qel::ui::AudioMidiPanel> (deviceManager);
    audioMidiPanel->onClose = [this]
    { closeAudioMidiPanel(); };
    // Each device change is written through the standalone holder; where there is no holder,
    // nothing is saved.
    audioMidiPanel->onSettingsChanged = []
    {
        if (auto* holder = juce::StandalonePluginHolder::getInstance())
            holder->saveAudioDeviceState();
    };
    addAndMakeVisible (*audioMidiPanel);
    audioMidiPanel->setBounds (20, 148, getWidth() - 40, 322);
    // The setup button doubles as this panel's toggle: opening shows Back, and closing restores
    // "Audio & MIDI".
    setupButton.setButtonText ("Back");
}

void QelHarmonizerPluginAudioProcessorEditor::closeAudioMidiPanel()
{
    // Done starts this close from inside the panel, so the panel goes on a later turn.
    juce::MessageManager::callAsync ([editor = juce::Component::SafePointer<QelHarmonizerPluginAudioProcessorEditor> (this)]
                                     {
                                         if (editor == nullptr)
                                             return;

                                         editor->audioMidiPanel.reset();
                                         editor->setupButton.setButtonText ("Audio & MIDI"); });
}

void QelHarmonizerPluginAudioProcessorEditor::audioMidiButtonClicked()
{
    toggleAudioMidiPanel();
}
