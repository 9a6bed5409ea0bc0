#pragma once

namespace qel
{

/** The voice's pitch ratio gliding towards the requested one: a one-pole smoother with a time
    constant of about 200 samples, so that a new interval slides rather than jumps. */
struct Glide
{
    static constexpr double coefficient = 0.005; // of the distance left, covered each sample

    double ratio = 1.0; // the smoothed pitch ratio in use (1 = unchanged pitch)

    /** One sample's step towards targetRatio; the ratio after it. */
    double next (double targetRatio) noexcept
    {
        ratio += (targetRatio - ratio) * coefficient;
        return ratio;
    }

    /** Its next step towards targetRatio would change nothing. */
    bool hasArrived (double targetRatio) const noexcept
    {
        return ratio + (targetRatio - ratio) * coefficient == ratio;
    }
};

} // namespace qel
