/*
 * The editor draws the harmonizer's state and turns clicks, keys and focus changes into changes on
 * the processor it holds by reference. A 33 ms timer drives the display: timerCallback reads the
 * processor's live state, updates the voice cards and status fields, and asks for repaints that
 * paint then draws. Musical typing starts notes from polled key states in keyStateChanged, sends
 * them to the processor's keyboardState on channel 1, and records each held note so
 * releaseTypingNotes can end them all. The setup, mappings and audio-and-MIDI panels share one
 * rectangle above the cards. Opening one closes the others, and every close is deferred to a later
 * message-loop turn.
 */
#pragma once

#include "editor/LevelBar.h"
#include "editor/LiveStatus.h"
#include "editor/Palette.h"
#include "editor/QelLookAndFeel.h"
#include "editor/VoiceCard.h"
#include "processor/QelHarmonizerPluginAudioProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <memory>
#include <optional>

namespace juce
{
// Only a reference is needed here, for openAudioMidiPanel, so a forward declaration is enough.
class AudioDeviceManager;
}

namespace qel::ui
{
class AudioMidiPanel;
class OnboardingPanel;
// openSetupGuides turns a value of this into a guide page: logicPro gives page 2, any other value
// gives page 1, and no value gives page 0.
enum class Daw;
} // namespace qel::ui

/** The player's window onto the harmonizer: voice cards, live status, learn and mapping controls,
    musical typing, recording, the setup guide and the audio-and-MIDI panel. */
class QelHarmonizerPluginAudioProcessorEditor : public juce::AudioProcessorEditor,
                                                public juce::Timer
{
public:
    explicit QelHarmonizerPluginAudioProcessorEditor (QelHarmonizerPluginAudioProcessor&);
    ~QelHarmonizerPluginAudioProcessorEditor() override;

    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    bool keyStateChanged (bool isKeyDown) override;
    void resized() override;
    void focusLost (FocusChangeType) override;
    void focusOfChildComponentChanged (FocusChangeType) override;

    // The class is constructed with a reference to this editor and is owned through mappingsPanel.
    class MappingsPanel;

    // Layout rectangles shared by painting, the timer and the panels.
    juce::Rectangle<int> getCardBounds (int index) const;
    juce::Rectangle<int> getStatusBoxBounds (int index) const;
    juce::Rectangle<int> getPanelBounds() const;
    juce::Rectangle<int> getStripBounds() const;

    static juce::String gainTextFromValue (double value);
    static juce::String percentTextFromValue (double value);
    static double percentValueFromText (const juce::String& text);
    static juce::String centsTextFromValue (double value);
    static double centsValueFromText (const juce::String& text);
    // Folds A–Z to lower case and returns the key's index in the row "awsedftgyhujkol", or -1 if
    // the key is not in it. For example, 'a' gives 0, 'J' gives 11 and 'k' gives 12; at octave 4,
    // 'a' plays note 60 and 'k' plays note 72.
    static int keyToSemitone (juce::juce_wchar character);
    // Defaults to juce::KeyPress::isKeyCurrentlyDown. keyStateChanged calls it once per typing key
    // on every key-state change.
    static bool (*keyIsDown) (int keyCode); // the key state that musical typing polls; tests stand in for X

    // Panels: message thread only.
    void showMappingsPanel();
    void closeMappingsPanel();
    void resetMappingsToDefaults();
    void showSetupPanel();
    void closeSetupPanel();
    // If the browser cannot be opened, the guide address is shown in the status line for 150 ticks
    // instead.
    void openSetupGuides (std::optional<qel::ui::Daw> daw);
    // Returns whatever the URL launcher reports, so a false result means the page did not open.
    bool openSetupGuide (int pageIndex);
    void toggleAudioMidiPanel();
    void openAudioMidiPanel (juce::AudioDeviceManager&); // on the holder's devices; tests pass their own
    void closeAudioMidiPanel();

    void setMusicalTyping (bool on);
    // Sends a note-off on channel 1 for every occupied slot, then empties every slot. Changing
    // octave, leaving focus and turning typing off all rely on this.
    void releaseTypingNotes();
    // Takes the keyboard focus only when a grab is pending and the window's peer exists, is
    // showing and is focused. Otherwise the request stays pending for a later call.
    void grabPendingTypingFocus();
    void updateRecordButton();
    void toggleRecording();

    /** One tick of the 33 ms timer; public so tests can drive the editor tick by tick. */
    void timerCallback() override;

    // Everything below is the editor's own state. It is public so that tests can read exactly
    // what the player sees and drive the editor tick by tick; nothing else writes it.
    bool isStandaloneBuild() const;
    static void styleLabel (juce::Label&, const juce::Font&, juce::Colour, juce::Justification);
    void initGainKnob (juce::Slider& knob, juce::Label& caption, const juce::String& captionText,
                       const juce::String& parameterId, const juce::String& tooltip,
                       std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment>& attachment);
    void updateHearMeCaption();
    void hearMeToggled();
    static bool isTextEditorFocused();

    void initVoiceCard (qel::ui::VoiceCard&, const juce::String& title, const juce::String& intervalId,
                        const juce::String& muteId, const juce::String& centsId);
    void layoutVoiceCard (qel::ui::VoiceCard&, int index);
    void updateVoiceDisplay (qel::ui::VoiceCard&, int index, const juce::String& intervalId,
                             const juce::String& muteId, const juce::String& centsId,
                             int& liveVoiceCount, bool& needsRepaint);

    void paintStatusBox (juce::Graphics&, juce::Rectangle<int> box, const juce::String& title,
                         const juce::String& value, juce::Colour statusColour, bool lit, bool blink);

    bool usesLaptopSpeakers() const;
    void repaintMidiBox();
    void updateStatusLine (bool learnArmed, bool bypassed);
    static bool hasVoiceControlOverride (qel::MidiMappingTable&);

    void setupGuidesButtonClicked();
    void recordButtonClicked();
    void setupButtonClicked();
    void audioMidiButtonClicked();
    void learnButtonClicked();
    void mapsButtonClicked();
    void resetButtonClicked();
    void keysButtonClicked();
    void updateButtonClicked();

    QelHarmonizerPluginAudioProcessor& processorRef;
    QelLookAndFeel lookAndFeel;
    // The second argument is the hover delay, in milliseconds, before a tooltip appears.
    juce::TooltipWindow tooltipWindow { this, 600 };
    juce::Image logo;
    juce::Label brandLabel, titleLabel, subtitleLabel;
    juce::TextButton setupGuidesButton { "Setup guides" };
    juce::TextButton recordButton;
    juce::String subtitleText;
    std::unique_ptr<qel::ui::AudioMidiPanel> audioMidiPanel;
    int speakerCheckTicks = 0;
    bool speakerWarningShown = false;
    qel::ui::LiveStatus liveStatus;
    int midiActiveTicks = 0;
    int midiBlinkTicks = 0;
    int inputSilentTicks = 0;
    int lastSeenMidiNumber = -2;
    int lastSeenMidiChannel = -2;
    int lastSeenMidiValue = -2;
    juce::TextButton setupButton { "Setup" };
    std::unique_ptr<qel::ui::OnboardingPanel> setupPanel;
    bool firstRunPending = false;
    juce::String statusMessage;
    int statusMessageTicks = 0;
    // The cards are painted in order with the badge letters A to D.
    std::array<qel::ui::VoiceCard, 4> voiceCards;
    juce::Label statusLabel;
    juce::TextButton learnButton { "Learn" };
    juce::TextButton mapsButton { "Maps" };
    juce::TextButton resetButton { "Reset" };
    juce::TextButton keysButton { "Keys" };
    bool musicalTyping = false;
    // The z and x keys move this down or up one octave, clamped to 0..8. Held notes are released
    // whenever the value changes.
    int typingOctave = 4;
    // Slot i belongs to typing key i. It holds the sounding note plus one, so 0 means no note and
    // note 0 is stored as 1.
    std::array<int, 16> heldTypingNotes {};
    // Set when typing is turned on, and cleared only once grabPendingTypingFocus actually takes
    // the focus.
    bool typingFocusPending = false;
    int mappedTicks = 0;
    bool lastSeenLearnArmed = false;
    bool lastSeenBypassed = false;
    juce::Slider mixSlider;
    juce::Label mixCaption;
    qel::ui::LevelBar inputLevelBar { qel::ui::accent, qel::ui::textWhite };
    qel::ui::LevelBar outputLevelBar { qel::ui::textWhite, qel::ui::accent };
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> mixAttachment;
    juce::Slider inputGainKnob, outputGainKnob;
    juce::TextButton hearMeButton { "Hear me" };
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> hearMeAttachment;
    juce::Label inputGainCaption, outputGainCaption;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> inputGainAttachment, outputGainAttachment;
    juce::Label footerLabel;
    juce::TextButton updateButton { "Update available" };
    // Reset on a later message-loop turn by closeMappingsPanel, never directly by the code that
    // closes it.
    std::unique_ptr<MappingsPanel> mappingsPanel;
    int lastSeenRevision = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QelHarmonizerPluginAudioProcessorEditor)
};
