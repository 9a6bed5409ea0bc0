/*
 * Drives the editor's display from one timer callback that reads the processor's atomics each tick
 * and counts durations down in ticks. Voice cards, level bars, the MIDI box, live status, status
 * line, mappings panel, first-run panel, speaker warning and update button are updated in turn.
 * Changes gather into a needsRepaint flag, so the editor repaints at most once per tick, while the
 * MIDI box repaints its own area. Helper methods build the status text, check the mapping table
 * for voice-control CCs, and read the standalone holder's device name.
 */
#include "editor/QelHarmonizerPluginAudioProcessorEditor.h"

#include "editor/MappingsPanel.h"
#include "editor/OnboardingPanel.h"
#include "editor/UiSettings.h"

#include <juce_audio_utils/juce_audio_utils.h>

// The standalone holder's header needs the audio utilities above it.
#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

namespace
{
// Durations in 33 ms ticks.
constexpr int midiActiveTickCount = 90;
// At 33 ms per tick these are about 3 s of MIDI-active state, a 66 ms blink, 2 s before input
// counts as gone, 2 s of the "Mapped" text and a speaker check once a second. The silent cap keeps
// the counter from growing without end.
constexpr int midiBlinkTickCount = 2;
constexpr int inputPresentTickCount = 60;
constexpr int inputSilentTickCap = 1000;
constexpr int mappedTickCount = 60;
constexpr int speakerCheckTickCount = 30;

constexpr float inputPresenceThreshold = 1.0e-4f;
constexpr juce::uint32 learnBlinkMs = 400;

const juce::String midiSeparator = juce::String::fromUTF8 ("  \xc2\xb7  ");

// A negative number marks a note event: channel, the word "note" and velocity. Otherwise the
// fields are the channel, the CC number and its value, so (7, 2, 64) gives "CH 2", "CC 7" and
// "64", joined by the separator.
juce::String lastMidiEventText (int number, int channel, int value)
{
    if (number < 0)
        return "CH " + juce::String (channel) + midiSeparator + "note" + midiSeparator + "vel " + juce::String (value);

    return "CH " + juce::String (channel) + midiSeparator + "CC " + juce::String (number) + midiSeparator + juce::String (value);
}

bool isVoiceControl (const qel::MidiMapping& mapping)
{
    // Matches CC numbers 11 to 14 and 16 to 19, eight in all; 15 is left out.
    return mapping.kind == qel::MidiMapping::controlChange
           && ((mapping.number >= 11 && mapping.number <= 14) || (mapping.number >= 16 && mapping.number <= 19));
}
} // namespace

void QelHarmonizerPluginAudioProcessorEditor::timerCallback()
{
    auto& p = processorRef;

    int liveVoiceCount = 0;
    bool needsRepaint = false;
    const char* letters[] = { "A", "B", "C", "D" };
    // Each voice's parameters are named by suffix, for example "INTERVAL_A" and "MUTE_A". The call
    // adds to liveVoiceCount and may set needsRepaint.
    for (int v = 0; v < 4; ++v)
        updateVoiceDisplay (voiceCards[(size_t) v], v, juce::String ("INTERVAL_") + letters[v], juce::String ("MUTE_") + letters[v],
                            juce::String ("CENTS_") + letters[v], liveVoiceCount, needsRepaint);

    // The processor keeps its last rate after audio stops; the player must see that nothing runs.
    qel::ui::LiveStatus now;
    now.sampleRate = p.audioRunning.load() ? p.currentSampleRate.load() : 0.0;
    now.blockSize = p.currentBlockSize.load();
    now.latencyMs = p.latencyMs.load();
    now.harmonyLive = ! p.autoBypassed.load() && liveVoiceCount > 0;
    now.liveVoices = liveVoiceCount;

    const float inputLevel = p.inputLevel.load (std::memory_order_relaxed);
    if (inputLevelBar.setLevel (inputLevel))
        inputLevelBar.repaint();
    if (outputLevelBar.setLevel (p.outputLevel.load (std::memory_order_relaxed)))
        outputLevelBar.repaint();

    if (now.sampleRate > 0.0)
    {
        // Any level above 1e-4 resets the count. Input stays present until 60 quiet ticks, about 2
        // s after the sound stops. With no running audio, inputKnown stays false.
        inputSilentTicks = inputLevel > inputPresenceThreshold ? 0 : std::min (inputSilentTicks + 1, inputSilentTickCap);
        now.inputPresent = inputSilentTicks < inputPresentTickCount;
        now.inputKnown = true;
    }

    // exchange reads and clears the flag, so each burst is handled once. A full repaint happens
    // only when MIDI was idle. The short blink ends with a second box repaint two ticks later.
    if (p.midiActivity.exchange (false))
    {
        needsRepaint = needsRepaint || midiActiveTicks == 0;
        midiActiveTicks = midiActiveTickCount;
        midiBlinkTicks = midiBlinkTickCount;
        repaintMidiBox();
    }
    else if (midiActiveTicks > 0 && --midiActiveTicks == 0)
    {
        needsRepaint = true;
    }

    if (midiBlinkTicks > 0 && --midiBlinkTicks == 0)
        repaintMidiBox();

    const int number = p.lastMidiNumber.load();
    const int channel = p.lastMidiChannel.load();
    const int value = p.lastMidiValue.load();
    // A negative channel is taken to mean no MIDI event yet.
    now.midiSeen = channel >= 0;
    now.midiActive = midiActiveTicks > 0;
    if (number != lastSeenMidiNumber || channel != lastSeenMidiChannel || value != lastSeenMidiValue)
    {
        lastSeenMidiNumber = number;
        lastSeenMidiChannel = channel;
        lastSeenMidiValue = value;
        repaintMidiBox();
    }

    if (channel >= 0)
        now.lastMidiText = lastMidiEventText (number, channel, value);

    // Only a status change that needsFullRepaint reports forces a full repaint.
    needsRepaint = needsRepaint || qel::ui::needsFullRepaint (liveStatus, now);
    liveStatus = now;
    if (setupPanel != nullptr)
        setupPanel->setLiveStatus (liveStatus);

    const bool bypassed = p.autoBypassed.load();
    if (bypassed != lastSeenBypassed)
    {
        lastSeenBypassed = bypassed;
        needsRepaint = true;
    }
    const bool learnArmed = p.mappingTable.learnArmed.load();
    if (learnArmed != lastSeenLearnArmed)
    {
        lastSeenLearnArmed = learnArmed;
        needsRepaint = true;
    }

    // Cleared when read. The "Mapped" line then shows for 60 ticks, and the mappings panel
    // reloads.
    if (p.mappingLearned.exchange (false))
    {
        mappedTicks = mappedTickCount;
        needsRepaint = true;
        if (mappingsPanel != nullptr)
            mappingsPanel->refresh();
    }

    if (mappedTicks > 0 && --mappedTicks == 0)
        needsRepaint = true;
    if (statusMessageTicks > 0 && --statusMessageTicks == 0)
    {
        statusMessage.clear();
        needsRepaint = true;
    }

    // Called every tick, not only on change, because the learn button's blink depends on the
    // clock.
    updateStatusLine (learnArmed, bypassed);

    // Any change to the table, from anywhere, bumps the revision, so an open mappings panel
    // reloads once per change.
    const int revision = p.mappingTable.revision.load();
    if (revision != lastSeenRevision)
    {
        lastSeenRevision = revision;
        if (mappingsPanel != nullptr)
            mappingsPanel->refresh();
    }

    p.saveMappingsIfChanged();

    // Runs on the first tick only. The standalone build marks its audio step done and opens the
    // audio panel. The plugin shows setup unless a panel is already open.
    if (firstRunPending)
    {
        firstRunPending = false;
        if (isStandaloneBuild())
        {
            qel::ui::writeUiValue (qel::ui::standaloneAudioDoneKey, true);
            toggleAudioMidiPanel();
        }
        else if (setupPanel == nullptr && mappingsPanel == nullptr)
        {
            showSetupPanel();
        }
    }

    if (recordButton.isVisible() && p.takeWriter.currentTakePath.isNotEmpty())
        updateRecordButton();

    // Checked every 30 ticks. The subtitle changes only when the speaker state flips.
    if (isStandaloneBuild() && ++speakerCheckTicks >= speakerCheckTickCount)
    {
        speakerCheckTicks = 0;
        const bool speakers = usesLaptopSpeakers();
        if (speakers != speakerWarningShown)
        {
            speakerWarningShown = speakers;
            subtitleLabel.setText (speakers ? juce::String::fromUTF8 ("Use headphones \xe2\x80\x94 laptop speakers will feed back into the mic")
                                            : subtitleText,
                                   juce::dontSendNotification);
            subtitleLabel.setColour (juce::Label::textColourId, speakers ? qel::ui::amber : qel::ui::textDim);
        }
    }

    const bool updateAvailable = p.updateChecker.updateAvailable.load();
    // A visibility change needs a full repaint, which also covers needsRepaint, so the editor
    // repaints once either way.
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
    repaint (getStatusBoxBounds (0));
}

void QelHarmonizerPluginAudioProcessorEditor::updateStatusLine (bool learnArmed, bool bypassed)
{
    // Messages are chosen in priority order: learn armed, then the timed message, "Mapped",
    // typing, a CC override, bypass, and active. The blink flips every 400 ms: at 1000 ms, 1000 /
    // 400 = 2 is even and lit; at 1300 ms it is 3 and dark.
    if (learnArmed)
    {
        const bool lit = (juce::Time::getMillisecondCounter() / learnBlinkMs) % 2 == 0;
        learnButton.setColour (juce::TextButton::buttonColourId, lit ? qel::ui::accent : qel::ui::badge);
        learnButton.setColour (juce::TextButton::textColourOffId, lit ? qel::ui::background : qel::ui::textWhite);
        learnButton.setButtonText ("Cancel");
        statusLabel.setText ("MIDI Learn armed. Press a key or pad on your controller. Esc or Cancel to stop.", juce::dontSendNotification);
        statusLabel.setColour (juce::Label::textColourId, qel::ui::accent);
        return;
    }

    // Removing the colours returns the button to its look-and-feel after the blink.
    learnButton.removeColour (juce::TextButton::buttonColourId);
    learnButton.removeColour (juce::TextButton::textColourOffId);
    learnButton.setButtonText ("Learn");

    juce::String text;
    juce::Colour colour;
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
    // Returns at the first matching entry, and busy stays held until the function returns.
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
    // The check is a case-sensitive substring match on the current device's name. With no holder,
    // as outside the standalone build, or no open device, it gives false.
    return name.contains ("Speakers") || name.contains ("Built-in Output");
}
