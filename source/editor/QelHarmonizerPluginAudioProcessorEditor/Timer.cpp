/*
 * Runs the editor's periodic refresh: each timer tick polls the processor's atomics and flags,
 * advances the editor's tick counters, and updates labels, meters and panels. timerCallback calls
 * its helpers in a fixed order. The voice cards come first, because they produce the live voice
 * count in the LiveStatus snapshot. Input silence and MIDI activity then fill the rest of that
 * snapshot, and it is compared with the previous one. Helpers return true instead of repainting
 * the whole editor, so a tick ends in at most one whole-editor repaint, while small areas such as
 * the MIDI box and the voice flashes are repainted directly.
 */
#include "editor/QelHarmonizerPluginAudioProcessorEditor.h"

#include "editor/MappingsPanel.h"
#include "editor/OnboardingPanel.h"
#include "editor/UiSettings.h"
#include "processor/ParameterIds.h"

#include <juce_audio_utils/juce_audio_utils.h>

#include <utility>

// The standalone holder's header needs the audio utilities above it.
#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

namespace
{
// Durations in 33 ms ticks.
constexpr int midiActiveTickCount = 90;
// At 33 ms per tick, the MIDI box stays active about 3 s after the last event (90 ticks) and
// blinks for about 66 ms.
constexpr int midiBlinkTickCount = 2;
constexpr int inputPresentTickCount = 60;
// Caps the silence counter; any count of 60 or more already means no input, so larger values
// change nothing.
constexpr int inputSilentTickCap = 1000;
constexpr int mappedTickCount = 60;
constexpr int speakerCheckTickCount = 30;

// A tick whose input level is above this counts as having input.
constexpr float inputPresenceThreshold = 1.0e-4f;
// The learn button swaps between lit and unlit every 400 ms while learn is armed.
constexpr juce::uint32 learnBlinkMs = 400;

const juce::String midiSeparator = juce::String::fromUTF8 ("  \xc2\xb7  ");

juce::String lastMidiEventText (int number, int channel, int value)
{
    // A negative number marks a note event, and then value is its velocity rather than a CC value.
    if (number < 0)
        return "CH " + juce::String (channel) + midiSeparator + "note" + midiSeparator + "vel " + juce::String (value);

    return "CH " + juce::String (channel) + midiSeparator + "CC " + juce::String (number) + midiSeparator + juce::String (value);
}

bool isVoiceControl (const qel::MidiMapping& mapping)
{
    // Matches CC numbers 11 to 14 and 16 to 19 only; note mappings never count.
    return mapping.kind == qel::MidiMapping::controlChange
           && ((mapping.number >= 11 && mapping.number <= 14) || (mapping.number >= 16 && mapping.number <= 19));
}
} // namespace

namespace
{
using Editor = QelHarmonizerPluginAudioProcessorEditor;

/** Input presence can only be judged while audio runs. */
void countInputSilence (Editor& e, float inputLevel, qel::ui::LiveStatus& now)
{
    // With no running audio, inputPresent and inputKnown are left as they are in the snapshot.
    if (now.sampleRate <= 0.0)
        return;

    // Any tick with signal resets the count to 0. Example: after 60 quiet ticks (about 2 s),
    // inputPresent turns false.
    e.inputSilentTicks = inputLevel > inputPresenceThreshold ? 0 : std::min (e.inputSilentTicks + 1, inputSilentTickCap);
    now.inputPresent = e.inputSilentTicks < inputPresentTickCount;
    now.inputKnown = true;
}

/** The MIDI box's activity, blink and last event; true when the whole editor must repaint. */
bool followMidi (Editor& e, qel::ui::LiveStatus& now)
{
    auto& p = e.processorRef;
    bool needsRepaint = false;

    // exchange clears the flag as it reads it, so any number of events since the last tick count
    // once.
    if (p.midiActivity.exchange (false))
    {
        // A full repaint is needed only when the box goes from idle to active; more events while
        // it is active only repaint the box itself.
        needsRepaint = e.midiActiveTicks == 0;
        e.midiActiveTicks = midiActiveTickCount;
        e.midiBlinkTicks = midiBlinkTickCount;
        e.repaintMidiBox();
    }
    else if (e.midiActiveTicks > 0 && --e.midiActiveTicks == 0)
    {
        // Going back to idle changes more than the box, so it needs a full repaint too.
        needsRepaint = true;
    }

    // Redraws the box once the short blink ends, so the blink disappears.
    if (e.midiBlinkTicks > 0 && --e.midiBlinkTicks == 0)
        e.repaintMidiBox();

    const int number = p.lastMidiNumber.load();
    const int channel = p.lastMidiChannel.load();
    const int value = p.lastMidiValue.load();
    // A channel below 0 means no MIDI event has been recorded yet.
    now.midiSeen = channel >= 0;
    now.midiActive = e.midiActiveTicks > 0;
    // The box is repainted only when the last event differs from the one shown.
    if (number != e.lastSeenMidiNumber || channel != e.lastSeenMidiChannel || value != e.lastSeenMidiValue)
    {
        e.lastSeenMidiNumber = number;
        e.lastSeenMidiChannel = channel;
        e.lastSeenMidiValue = value;
        e.repaintMidiBox();
    }

    if (channel >= 0)
        now.lastMidiText = lastMidiEventText (number, channel, value);

    return needsRepaint;
}

/** Bypass, learn and "Mapped." changes and the status message countdown; true when the whole
    editor must repaint. */
bool followStateChanges (Editor& e, bool bypassed, bool learnArmed)
{
    bool needsRepaint = false;
    // Changes are found by comparing with the values stored on the previous tick.
    if (bypassed != e.lastSeenBypassed)
    {
        e.lastSeenBypassed = bypassed;
        needsRepaint = true;
    }
    if (learnArmed != e.lastSeenLearnArmed)
    {
        e.lastSeenLearnArmed = learnArmed;
        needsRepaint = true;
    }

    // The flag is consumed here, so each learned mapping starts one 60-tick (about 2 s) "Mapped."
    // display and refreshes the panel once.
    if (e.processorRef.mappingLearned.exchange (false))
    {
        e.mappedTicks = mappedTickCount;
        needsRepaint = true;
        if (e.mappingsPanel != nullptr)
            e.mappingsPanel->refresh();
    }

    if (e.mappedTicks > 0 && --e.mappedTicks == 0)
        needsRepaint = true;
    // When the countdown reaches 0, the message is cleared and updateStatusLine falls back to its
    // next case.
    if (e.statusMessageTicks > 0 && --e.statusMessageTicks == 0)
    {
        e.statusMessage.clear();
        needsRepaint = true;
    }
    return needsRepaint;
}

void openFirstRunPanel (Editor& e)
{
    // The standalone build records the audio step as done and opens the audio/MIDI panel; the
    // plugin opens setup only when neither panel is already open.
    if (e.isStandaloneBuild())
    {
        qel::ui::writeUiValue (qel::ui::standaloneAudioDoneKey, true);
        e.toggleAudioMidiPanel();
    }
    else if (e.setupPanel == nullptr && e.mappingsPanel == nullptr)
    {
        e.showSetupPanel();
    }
}

void showSpeakerWarning (Editor& e, bool show)
{
    e.speakerWarningShown = show;
    // Hiding the warning restores the normal subtitle text and its dim colour.
    e.subtitleLabel.setText (show ? juce::String::fromUTF8 ("Use headphones \xe2\x80\x94 laptop speakers will feed back into the mic")
                                  : e.subtitleText,
                             juce::dontSendNotification);
    e.subtitleLabel.setColour (juce::Label::textColourId, show ? qel::ui::amber : qel::ui::textDim);
}
} // namespace

void QelHarmonizerPluginAudioProcessorEditor::timerCallback()
{
    namespace ids = qel::ParameterIds;
    auto& p = processorRef;

    grabPendingTypingFocus();

    int liveVoiceCount = 0;
    bool needsRepaint = false;
    // Also adds to liveVoiceCount and needsRepaint, which the rest of the tick reads.
    for (int v = 0; v < 4; ++v)
        updateVoiceDisplay (voiceCards[(size_t) v], v, ids::intervals[v], ids::mutes[v], ids::cents[v], liveVoiceCount, needsRepaint);

    // The processor keeps its last rate after audio stops; the player must see that nothing runs.
    qel::ui::LiveStatus now;
    now.sampleRate = p.audioRunning.load() ? p.currentSampleRate.load() : 0.0;
    now.blockSize = p.currentBlockSize.load();
    now.latencyMs = p.latencyMs.load();
    // Harmony counts as live only when the processor is not auto-bypassed and at least one voice
    // is active.
    now.harmonyLive = ! p.autoBypassed.load() && liveVoiceCount > 0;
    now.liveVoices = liveVoiceCount;

    const float inputLevel = p.inputLevel.load (std::memory_order_relaxed);
    // setLevel reports whether the shown level changed, and the bar repaints only then.
    if (inputLevelBar.setLevel (inputLevel))
        inputLevelBar.repaint();
    if (outputLevelBar.setLevel (p.outputLevel.load (std::memory_order_relaxed)))
        outputLevelBar.repaint();

    countInputSilence (*this, inputLevel, now);
    // The helper comes first in the ||, so it runs on every tick even when needsRepaint is already
    // true; the same holds for the calls below.
    needsRepaint = followMidi (*this, now) || needsRepaint;

    // The old snapshot must be compared before it is overwritten on the next line.
    needsRepaint = qel::ui::needsFullRepaint (liveStatus, now) || needsRepaint;
    liveStatus = now;
    if (setupPanel != nullptr)
        setupPanel->setLiveStatus (liveStatus);

    const bool bypassed = p.autoBypassed.load();
    const bool learnArmed = p.mappingTable.learnArmed.load();
    needsRepaint = followStateChanges (*this, bypassed, learnArmed) || needsRepaint;
    updateStatusLine (learnArmed, bypassed);

    const int revision = p.mappingTable.revision.load();
    // A changed revision refreshes the mappings panel once; an equal one skips it.
    if (revision != lastSeenRevision)
    {
        lastSeenRevision = revision;
        if (mappingsPanel != nullptr)
            mappingsPanel->refresh();
    }

    p.saveMappingsIfChanged();

    // The flag is cleared on the first tick, so the first-run panel opens only once.
    if (std::exchange (firstRunPending, false))
        openFirstRunPanel (*this);

    // Only a running take needs its elapsed time refreshed; toggleRecording sets the idle text.
    if (recordButton.isVisible() && p.takeWriter.currentTakePath.isNotEmpty())
        updateRecordButton();

    // Checks the output device every 30 ticks (about 1 s), and only in the standalone build.
    if (isStandaloneBuild() && ++speakerCheckTicks >= speakerCheckTickCount)
    {
        speakerCheckTicks = 0;
        if (const bool speakers = usesLaptopSpeakers(); speakers != speakerWarningShown)
            showSpeakerWarning (*this, speakers);
    }

    const bool updateAvailable = p.updateChecker.updateAvailable.load();
    // A visibility change forces a full repaint; the else branch keeps the same tick from
    // repainting twice.
    if (updateAvailable != updateButton.isVisible())
    {
        updateButton.setVisible (updateAvailable);
        repaint();
    }
    else if (needsRepaint)
    {
        repaint();
    }
}

void QelHarmonizerPluginAudioProcessorEditor::repaintMidiBox()
{
    // Status box 0 is the one repainted for MIDI activity.
    repaint (getStatusBoxBounds (0));
}

void QelHarmonizerPluginAudioProcessorEditor::updateStatusLine (bool learnArmed, bool bypassed)
{
    if (learnArmed)
    {
        // Example: a counter of 1,000 ms gives 2, which is even, so the button is lit; at 1,200 ms
        // it gives 3 and is unlit.
        const bool lit = (juce::Time::getMillisecondCounter() / learnBlinkMs) % 2 == 0;
        learnButton.setColour (juce::TextButton::buttonColourId, lit ? qel::ui::accent : qel::ui::badge);
        learnButton.setColour (juce::TextButton::textColourOffId, lit ? qel::ui::background : qel::ui::textWhite);
        learnButton.setButtonText ("Cancel");
        statusLabel.setText ("MIDI Learn armed. Press a key or pad on your controller. Esc or Cancel to stop.", juce::dontSendNotification);
        statusLabel.setColour (juce::Label::textColourId, qel::ui::accent);
        return;
    }

    learnButton.removeColour (juce::TextButton::buttonColourId);
    learnButton.removeColour (juce::TextButton::textColourOffId);
    learnButton.setButtonText ("Learn");

    juce::String text;
    juce::Colour colour;
    // The first matching case wins: a message, then "Mapped.", then typing, then a CC override,
    // then bypass, then the active text.
    if (statusMessage.isNotEmpty())
    {
        text = statusMessage;
        colour = qel::ui::amber;
    }
    else if (mappedTicks > 0)
    {
        text = "Mapped. Press that key any time to recall this chord.";
        colour = qel::ui::accent;
    }
    else if (musicalTyping)
    {
        text = juce::String::fromUTF8 ("Keyboard plays notes: A\xe2\x80\x93K from C") + juce::String (typingOctave)
               + juce::String::fromUTF8 (" \xc2\xb7 Z / X octave \xc2\xb7 Learn maps a chord to a key");
        colour = qel::ui::accent;
    }
    else if (hasVoiceControlOverride (processorRef.mappingTable))
    {
        text = "A mapping overrides a Quorril CC. Open Maps to review it, or Reset to restore.";
        colour = qel::ui::amber;
    }
    else if (bypassed)
    {
        text = "Bypassed. All voices are at 0 or muted, so only the dry signal plays.";
        colour = qel::ui::textDim;
    }
    else
    {
        text = "Harmony active. It bypasses itself when all voices are at 0 or muted.";
        colour = qel::ui::textLight;
    }

    statusLabel.setText (text, juce::dontSendNotification);
    statusLabel.setColour (juce::Label::textColourId, colour);
}

bool QelHarmonizerPluginAudioProcessorEditor::hasVoiceControlOverride (qel::MidiMappingTable& table)
{
    // The audio thread spins while this holds the flag: read only, never allocate.
    const qel::MidiMappingTable::ScopedBusy busy (table);
    for (const auto& entry : table.entries)
        if (isVoiceControl (entry))
            return true;
    return false;
}

bool QelHarmonizerPluginAudioProcessorEditor::usesLaptopSpeakers() const
{
    auto* holder = juce::StandalonePluginHolder::getInstance();
    if (holder == nullptr)
        return false;

    auto* device = holder->deviceManager.getCurrentAudioDevice();
    if (device == nullptr)
        return false;

    const auto name = device->getName();
    // Matches by substring of the device name only.
    return name.contains ("Speakers") || name.contains ("Built-in Output");
}
