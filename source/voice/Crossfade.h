#pragma once

#include <algorithm>
#include <cmath>

namespace qel
{

/** The linear crossfade from the old tap to the new one after a splice. Idle (crossfadePos -1),
    or fading at step crossfadePos of crossfadeLength: the crossfadeLength samples after the
    splice's sample, the new tap weighing 1/length, 2/length, ..., 1. */
struct Crossfade
{
    static constexpr int shortestOctaveFade = 16; // samples, unless the normal fade is shorter

    int crossfadePos = -1;
    int crossfadeLength = 0; // samples

    bool isRunning() const noexcept { return crossfadePos >= 1; }

    /** Starts a fade of length samples (at least one, which a voice with no room for a
        crossfade still needs to divide by). */
    void start (int length) noexcept
    {
        crossfadeLength = std::max (length, 1);
        crossfadePos = 1;
    }

    /** How much of this sample the new tap gives. */
    double newTapWeight() const noexcept { return (double) crossfadePos / crossfadeLength; }

    /** Moves on to the next sample's step; idle after the last. */
    void nextSample() noexcept
    {
        if (++crossfadePos > crossfadeLength)
            crossfadePos = -1;
    }

    /** The fade's length for a splice whose tap moved by delayDrift samples a sample, from
        oldDelay: normalLength, except far above an octave, where the old tap would run into
        lowestOldDelay before a normal fade ends, so the fade is shortened to what the tap has
        left, yet kept at least shortestOctaveFade samples long unless normalLength is shorter. */
    static int lengthFor (double delayDrift, double oldDelay, int normalLength, double lowestOldDelay) noexcept
    {
        if (std::abs (delayDrift) > 1.0)
            return (int) std::min (std::max ((oldDelay - lowestOldDelay) / std::abs (delayDrift), (double) shortestOctaveFade),
                                   (double) normalLength);
        return normalLength;
    }

    /** One output sample: the two taps' reads weighed in double, rounded to single precision. */
    static float mix (double oldTap, double newTap, double newTapWeight) noexcept
    {
        return (float) (oldTap * (1.0 - newTapWeight) + newTap * newTapWeight);
    }
};

} // namespace qel
