#pragma once

#include "voice/DelayLine.h"
#include "voice/SpliceSearch.h"
#include "voice/TapMotion.h"

#include <cstdint>

namespace qel
{

/*  How the voice works, in brief.

    A sample's way: it is written into the delay line (DelayLine); the ratio glides one step
    towards the request (Glide); the read tap's delay moves by 1 - ratio (TapMotion::step), so
    the tap plays the input faster (ratio above 1, the delay shrinks) or slower; the output is
    the line read at the tap's delay by Catmull-Rom interpolation (DelayLine::readCubic), or,
    while a crossfade runs, the old tap and the new one mixed (Crossfade).

    A splice: when, with no crossfade running, the delay leaves the range from the lowest tap
    delay (exact::lowestTapDelay, minDelay + 4) to windowLength, the tap jumps to the delay
    SpliceSearch finds (the old tap's last reads best matched, by normalised cross-correlation,
    near the far end of the range) and fades over from the old tap, which keeps moving, over
    the next minDelay samples (fewer far above an octave). That sample is the old tap alone.

    The look-ahead, after each block, so that no block carries a whole search:
      off        nothing played ahead. Left at the end of a block (unless the requests changed
                 in this block and the one before: such a look-ahead would be thrown away).
      playing    the tap's motion, copied, played ahead of the real one with the same step(),
                 up to lookAheadSpeed samples per sample taken in. Ends when it leaves its
                 range: the next splice is foreseen (its moment, delay and ratio), and its
                 search begins.
      searching  the search for the splice foreseen runs ahead on its schedule, a share each
                 block (SpliceSearch).
    Playing and searching end, back to off, at the splice, at a new request (block start), when
    the splice foreseen has passed without coming, and at resetState(). A splice whose search
    was not begun ahead, exactly for that moment, delay and ratio, is searched whole in its own
    sample.

    The definition: tests/support/PlainPitchShiftVoice does all this plainly, sample by sample,
    with the whole search inside each splice's sample. Every output sample of this voice is
    held to be exactly that voice's, on every search kernel; the work may move, the sound not.
    The arithmetic both must share to the last bit is written once, in ExactRules.h. */

/** One harmony voice: a delay-line pitch shifter that splices its read tap, by
    cross-correlation, when the tap leaves the allowed delay range, and crossfades from the
    old tap to the new one. Used only on the audio thread once prepared; allocates nothing
    after prepare(). */
class PitchShiftVoice
{
public:
    PitchShiftVoice();

    /** Sizes the voice and returns it to silence at ratio 1. windowLength: the longest tap
        delay in samples (40 ms), twice the resting delay the voice starts from, which is its
        latency. minDelay: the normal crossfade's length in samples (6 ms); the lowest tap
        delay is minDelay + 4 (exact::lowestTapDelay). */
    void prepare (int windowLength, int minDelay);

    /** Renders numSamples samples of input into output. */
    void process (const float* input, float* output, int numSamples);

    /** Back to the prepared state (silence, resting delay, no crossfade), keeping the sizes; the
        glide jumps to the last requested ratio. */
    void resetState();

    /** The pitch ratio requested (1 = unchanged, 2 = an octave up), set by the harmony engine
        before each block; the voice glides towards it. */
    double targetRatio = 1.0;

private:
    friend struct PitchShiftVoiceProbe;

    enum class LookAhead
    {
        off,
        playing,
        searching
    };

    /** Samples of tap motion played ahead per sample taken in. */
    static constexpr int lookAheadSpeed = 8;

    float processSample (float input);
    void startSplice (double delayDrift);
    TapMotion::Range tapRange() const noexcept;
    bool playTapAhead (std::int64_t until) noexcept;
    void lookAhead (int numSamples) noexcept;
    void dropLookAhead() noexcept;

    int windowLength = 0; // the longest tap delay, in samples
    int minDelay = 0;     // the normal crossfade's length, in samples
    DelayLine line;
    TapMotion tap;
    double oldDelay = 0.0; // of the outgoing tap while a crossfade runs, in samples

    // Samples taken in since the last reset: the clock a search begun early is kept to.
    std::int64_t samplesDone = 0;

    // The tap's motion played ahead of the real one, at sample aheadAt of the clock, valid while
    // the requested ratio stays aheadTarget.
    LookAhead lookAheadState = LookAhead::off;
    TapMotion ahead;
    std::int64_t aheadAt = 0;
    double aheadTarget = 1.0;

    // The request of the block before, and whether it was new then.
    double lastRequest = 1.0;
    bool lastRequestChanged = false;

    SpliceSearch search;
};

} // namespace qel
