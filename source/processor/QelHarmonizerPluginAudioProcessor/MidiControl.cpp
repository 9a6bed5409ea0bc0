/*
 * Turns incoming MIDI into harmony settings. Note-ons and control changes are recorded in the
 * lastMidi fields and midiActivity, then passed to the mapping table, which can learn the current
 * settings as a preset or recall a stored one. A control change that no mapping claims drives a
 * voice directly. Presets move between the parameters and qel::VoicePreset through capturePreset
 * and applyPreset. After each block, a table whose revision differs from the saved one is flagged
 * for the file save.
 */
#include "processor/QelHarmonizerPluginAudioProcessor.h"

#include <cmath>

namespace
{
int8_t nearestInt8 (const std::atomic<float>* value)
{
    return (int8_t) std::lround (value->load());
}

constexpr int firstIntervalController = 11;
constexpr int firstCentsController = 16;
} // namespace

void QelHarmonizerPluginAudioProcessor::handleMidi (const juce::MidiBuffer& midi)
{
    // Read the raw bytes: building a MidiMessage for a long SysEx would allocate on the audio thread.
    for (const auto event : midi)
    {
        // Only three-byte messages matter here; shorter ones, such as program change, are skipped.
        if (event.numBytes < 3)
            continue;

        const auto* bytes = event.data;
        const int type = bytes[0] & 0xf0;
        const int channel = (bytes[0] & 0x0f) + 1;

        // A note-on with velocity 0 counts as a note-off and is ignored.
        if (type == 0x90 && bytes[2] > 0)
            handleNoteOn (channel, bytes[1], bytes[2]);
        else if (type == 0xb0)
            handleControlChange (channel, bytes[1], bytes[2]);
    }

    if (mappingTable.revision.load() != savedRevision.load())
        mappingsDirty = true;
}

void QelHarmonizerPluginAudioProcessor::handleNoteOn (int channel, int note, int velocity)
{
    // For a note, -1 stands in the controller-number slot.
    lastMidiNumber = -1;
    lastMidiChannel = channel;
    lastMidiValue = velocity;
    midiActivity = true;

    const auto current = capturePreset();
    const auto result = mappingTable.handleTrigger ({ qel::MidiMapping::note, (uint8_t) channel, (uint8_t) note }, current);

    if (result.learned)
        mappingLearned = true;
    if (result.matched)
        applyPreset (result.preset);
}

void QelHarmonizerPluginAudioProcessor::handleControlChange (int channel, int controller, int value)
{
    lastMidiNumber = controller;
    lastMidiChannel = channel;
    lastMidiValue = value;
    midiActivity = true;

    const auto current = capturePreset();
    const qel::TriggerKey key { qel::MidiMapping::controlChange, (uint8_t) channel, (uint8_t) controller };
    qel::TriggerResult result;

    if (mappingTable.learnArmed.load())
    {
        // A controller at rest (value 0) must not be learned: it still steers its voice.
        if (value > 0)
            result = mappingTable.handleTrigger (key, current);
    }
    else
    {
        // When not learning, the first entry with this key decides; a value of 0 claims the
        // controller but recalls nothing.
        const qel::MidiMappingTable::ScopedBusy busy (mappingTable);
        for (const auto& entry : mappingTable.entries)
        {
            if (entry.key() == key)
            {
                result.unhandled = false;
                if (value > 0)
                {
                    result.matched = true;
                    result.preset = entry.preset();
                }
                break;
            }
        }
    }

    if (result.learned)
        mappingLearned = true;
    if (result.matched)
        applyPreset (result.preset);
    if (result.unhandled)
        applyDirectControl (controller, value);
}

void QelHarmonizerPluginAudioProcessor::applyDirectControl (int controller, int value)
{
    // Value 64 means zero, so CC 11 at 76 sets voice A to +12. Results clamp to ±24 semitones, and
    // for CC 16 to 19 to ±50 cents, so a value of 0 gives -50.
    const int voice = controller - firstIntervalController;
    if (voice >= 0 && voice < 4)
    {
        *params.intervalParams[(size_t) voice] = juce::jlimit (-24, 24, value - 64);
        return;
    }

    const int centsVoice = controller - firstCentsController;
    if (centsVoice >= 0 && centsVoice < 4)
        *params.centsParams[(size_t) centsVoice] = juce::jlimit (-50, 50, value - 64);
}

qel::VoicePreset QelHarmonizerPluginAudioProcessor::capturePreset() const
{
    qel::VoicePreset preset {};
    for (size_t v = 0; v < 4; ++v)
    {
        preset.intervals[v] = nearestInt8 (params.intervals[v]);
        preset.mutes[v] = params.mutes[v]->load() > 0.5f ? 1 : 0;
        preset.cents[v] = nearestInt8 (params.cents[v]);
    }
    // hasCents marks that cents were captured, so applyPreset restores them too.
    preset.hasCents = 1;
    return preset;
}

void QelHarmonizerPluginAudioProcessor::applyPreset (const qel::VoicePreset& preset)
{
    for (size_t v = 0; v < 4; ++v)
    {
        *params.intervalParams[v] = (int) preset.intervals[v];

        const bool muted = preset.mutes[v] != 0;
        auto* mute = params.muteParams[v];
        // The host is told of a mute only when it changes.
        if (mute->get() != muted)
            mute->setValueNotifyingHost (muted ? 1.0f : 0.0f);

        if (preset.hasCents != 0)
            *params.centsParams[v] = (int) preset.cents[v];
    }
}
