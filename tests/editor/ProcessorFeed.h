#pragma once

#include "processor/QelHarmonizerPluginAudioProcessor.h"

#include <initializer_list>

namespace qel::test
{

/** Runs one stereo block through processBlock with these MIDI messages and a square wave of the
    given peak on the input; returns the block's MIDI after the processor merged its keyboard state. */
inline juce::MidiBuffer runBlock (QelHarmonizerPluginAudioProcessor& processor, std::initializer_list<juce::MidiMessage> messages = {},
                                  float inputPeak = 0.0f, int numSamples = 256)
{
    juce::AudioBuffer<float> buffer (2, numSamples);
    buffer.clear();
    for (int i = 0; i < numSamples; ++i)
        buffer.setSample (0, i, i % 2 == 0 ? inputPeak : -inputPeak);

    juce::MidiBuffer midi;
    for (const auto& m : messages)
        midi.addEvent (m, 0);

    processor.processBlock (buffer, midi);
    return midi;
}

/** The note-on (true) and note-off (false) events in a block's MIDI, as (note, on) pairs in order. */
inline std::vector<std::pair<int, bool>> noteEvents (const juce::MidiBuffer& midi)
{
    std::vector<std::pair<int, bool>> events;
    for (const auto event : midi)
    {
        const auto m = event.getMessage();
        if (m.isNoteOnOrOff())
            events.emplace_back (m.getNoteNumber(), m.isNoteOn());
    }
    return events;
}

} // namespace qel::test
