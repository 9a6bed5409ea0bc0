#pragma once

#include "voice/ExactRules.h"

namespace qel
{

/** The voice's pitch ratio gliding towards the requested one: a one-pole smoother with a time
    constant of about 200 samples, so that a new interval slides rather than jumps. */
struct Glide
{
    double ratio = 1.0; // the smoothed pitch ratio in use (1 = unchanged pitch)

    /** One sample's step towards targetRatio; the ratio after it. */
    double next (double targetRatio) noexcept
    {
        ratio = exact::glided (ratio, targetRatio);
        return ratio;
    }

    /** Its next step towards targetRatio would change nothing. */
    bool hasArrived (double targetRatio) const noexcept
    {
        return exact::glided (ratio, targetRatio) == ratio;
    }
};

} // namespace qel
