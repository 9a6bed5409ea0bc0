#pragma once

#include "voice/Crossfade.h"
#include "voice/ExactRules.h"
#include "voice/Glide.h"

namespace qel
{

/** Where a voice's read tap is and how it moves: its glide, its delay and its crossfade, all
    that decides when the next splice comes. One sample's motion is step(): the voice's sample
    loop takes it, and so does the look-ahead that plays the motion ahead to find the next
    splice, so the two agree by construction. */
struct TapMotion
{
    /** The delays the tap reads from between splices, bounds included (samples). */
    struct Range
    {
        double lowest;
        double highest;

        bool isOutside (double delaySamples) const noexcept { return delaySamples < lowest || delaySamples > highest; }
    };

    Glide glide;
    double delay = 0.0; // of the read tap (the new one while fading), in samples
    Crossfade crossfade;

    /** Moves the tap by delayDrift samples (1 - the glided ratio) for one sample. True when it
        has left its range with no crossfade running: a splice is due in this sample. While a
        crossfade runs there is no splice; the tap is held exact::minimumTapDelay behind the
        write head and the fade moves on to its next sample. */
    bool step (double delayDrift, const Range& range) noexcept
    {
        delay += delayDrift;
        if (! crossfade.isRunning())
            return range.isOutside (delay);

        delay = exact::heldBehindWriteHead (delay);
        crossfade.nextSample();
        return false;
    }
};

} // namespace qel
