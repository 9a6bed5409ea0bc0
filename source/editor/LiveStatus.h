#pragma once

#include <juce_core/juce_core.h>

#include <cmath>

namespace qel::ui
{

/** What the editor shows about MIDI, audio and harmony, as of its last timer tick. */
struct LiveStatus
{
    bool midiSeen = false;
    bool midiActive = false;
    juce::String lastMidiText;
    double sampleRate = 0.0; // 0 while audio is not running
    int blockSize = 0;
    double latencyMs = 0.0;
    bool inputPresent = false; // meaningful only when inputKnown
    bool inputKnown = false;
    bool harmonyLive = false;
    int liveVoices = 0;

    /** Two snapshots agree on input presence when neither can judge it, or both judge it alike. */
    bool sameInputPresence (const LiveStatus& other) const
    {
        return inputKnown == other.inputKnown && (! inputKnown || inputPresent == other.inputPresent);
    }
};

/** True when the editor as a whole must be repainted to show `now` after `old`. The MIDI fields
    and the block size don't count: the MIDI box repaints itself. */
inline bool needsFullRepaint (const LiveStatus& old, const LiveStatus& now)
{
    return now.harmonyLive != old.harmonyLive
           || now.liveVoices != old.liveVoices
           || std::abs (now.latencyMs - old.latencyMs) > 0.05
           || std::abs (now.sampleRate - old.sampleRate) > 0.5
           || ! now.sameInputPresence (old);
}

} // namespace qel::ui
