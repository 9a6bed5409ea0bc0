/*
 * Delay-line pitch shifting computed one sample at a time. Each input goes into a power-of-two
 * ring buffer, and the read tap's delay drifts by 1 - ratio per sample. When the delay leaves
 * [minDelay + 4, windowLength], chooseDelay picks a new delay whose last 220 points best correlate
 * with those under the current tap. The output then crossfades from the old tap to the new one.
 * prepare must come before process; resetState clears the signal but keeps the sizes and the
 * target ratio.
 */
#include "PlainPitchShiftVoice.h"

#include <algorithm>
#include <cmath>

namespace qel
{

void PlainPitchShiftVoice::prepare (int windowLength, int minDelay)
{
    this->windowLength = windowLength;
    this->minDelay = minDelay;
    bufferSize = 1;
    // For example, windowLength 1000 needs 4000 samples, which rounds up to 4096. The power of two
    // makes the masks in stored and in the write-head wrap valid.
    while (bufferSize < 4 * windowLength)
        bufferSize *= 2;
    buffer.assign ((size_t) bufferSize, 0.0f);
    ratio = targetRatio = 1.0;
    spliceCount = 0;
    resetState();
}

void PlainPitchShiftVoice::resetState()
{
    std::fill (buffer.begin(), buffer.end(), 0.0f);
    writePos = 0;
    delay = windowLength * 0.5;
    oldDelay = 0.0;
    crossfadePos = -1;
    crossfadeLength = minDelay;
    // After a reset the ratio jumps straight to its target instead of gliding.
    ratio = targetRatio;
}

void PlainPitchShiftVoice::process (const float* input, float* output, int numSamples)
{
    for (int i = 0; i < numSamples; ++i)
        output[i] = processSample (input[i]);
}

float PlainPitchShiftVoice::linearAt (double position) const noexcept
{
    // floor, not truncation, so negative positions interpolate correctly; stored masks them, so -1
    // & 4095 gives 4095.
    const int k = floorOf (position);
    return linearBetween (stored (k), stored (k + 1), position - k);
}

float PlainPitchShiftVoice::cubicAt (double tapDelay) const noexcept
{
    const double p = writePos - tapDelay;
    const int k = (int) std::floor (p);
    const double f = p - k;
    const double y0 = stored (k - 1), y1 = stored (k), y2 = stored (k + 1), y3 = stored (k + 2);
    // Cubic through y0..y3 that gives y1 at f = 0 and y2 at f = 1.
    const double a = 1.5 * y1 - 0.5 * y0 - 1.5 * y2 + 0.5 * y3;
    const double b = y0 - 2.5 * y1 + 2.0 * y2 - 0.5 * y3;
    const double c = 0.5 * y2 - 0.5 * y0;
    return (float) (((a * f + b) * f + c) * f + y1);
}

double PlainPitchShiftVoice::score (const Reference& reference, double referenceEnergy, int candidate) const noexcept
{
    double correlation = 0.0, energy = 0.0;
    // Point 219 sits at the candidate delay itself; point 0 lies 219 × ratio samples further back.
    for (int j = 0; j < 220; ++j)
    {
        const double x = linearAt ((writePos - candidate) - lagOf (j, ratio));
        correlation += reference[(size_t) j] * x;
        energy += x * x;
    }
    // Normalised correlation. The 1e-12 keeps a silent candidate from dividing by zero.
    return correlation / std::sqrt ((1e-12 + energy) * referenceEnergy);
}

int PlainPitchShiftVoice::chooseDelay (double currentDelay)
{
    // Rising pitch shrinks the delay, so the new tap starts near the top of the window; falling
    // pitch starts it near the bottom. For example, windowLength 1000, minDelay 100 and ratio 1.2
    // give nominal 880, lo 630 and hi 998.
    const double nominal = ratio > 1.0 ? windowLength - 0.12 * windowLength : lowestTap (minDelay) + 0.12 * windowLength;
    const double radius = windowLength * 0.25;
    const int lo = (int) std::max (nominal - radius, (double) (minDelay + 6));
    const int hi = (int) std::min (nominal + radius, (double) (windowLength - 2));

    Reference reference {};
    double referenceSum = 0.0;
    for (int j = 0; j < 220; ++j)
    {
        reference[(size_t) j] = linearAt ((writePos - currentDelay) - lagOf (j, ratio));
        referenceSum += (double) reference[(size_t) j] * reference[(size_t) j];
    }
    const double referenceEnergy = 1e-12 + referenceSum;

    // If lo > hi, nominal is returned unscored and lastScore stays at -1e18.
    int best = (int) nominal;
    double bestScore = -1e18;
    const auto consider = [&] (int c)
    {
        if (const double s = score (reference, referenceEnergy, c); s > bestScore)
        {
            bestScore = s;
            best = c;
        }
    };

    // A coarse pass tries every fourth delay, then a second pass refines within ±3 of the winner,
    // clipped to [lo, hi]. For example, winner 634 leads to 631..637 being tried.
    for (int c = lo; c <= hi; c += 4)
        consider (c);

    const int winner = best;
    for (int c = std::max (lo, winner - 3); c <= std::min (hi, winner + 3); ++c)
        if (c != winner)
            consider (c);

    lastScore = bestScore;
    return best;
}

float PlainPitchShiftVoice::processSample (float input)
{
    buffer[(size_t) writePos] = input;
    // Each sample, the ratio closes 0.5% of its remaining gap to the target.
    ratio = glided (ratio, targetRatio);
    const double d = 1.0 - ratio;
    delay += d;
    float out = 0.0f;

    if (crossfadePos < 0)
    {
        if (delay >= lowestTap (minDelay) && delay <= windowLength)
        {
            out = cubicAt (delay);
        }
        else
        {
            oldDelay = delay;
            delay = lastDelay = chooseDelay (oldDelay);
            // For |d| > 1, the fade is shortened so the old tap, moving |d| per sample, stays
            // clear of the write head. For example, oldDelay 104 with d = -2 gives 50 samples,
            // clamped between 16 and minDelay.
            const int length = std::abs (d) > 1.0 ? (int) std::min (std::max ((oldDelay - 4) / std::abs (d), 16.0), (double) minDelay)
                                                  : minDelay;
            crossfadeLength = std::max (length, 1);
            crossfadePos = 1;
            ++spliceCount;
            // The splice's first sample still plays only the old tap; mixing starts on the next
            // sample.
            out = cubicAt (oldDelay);
        }
    }
    else
    {
        oldDelay += d;
        // Both taps are held at least 4 samples back, so the cubic's k + 2 read lands on samples
        // already written.
        delay = heldBehindWriteHead (delay);
        oldDelay = heldBehindWriteHead (oldDelay);
        // t runs from 1/L to L/L, so the fade's last sample is the new tap alone.
        const double t = (double) crossfadePos / crossfadeLength;
        out = (float) ((double) cubicAt (oldDelay) * (1.0 - t) + (double) cubicAt (delay) * t);
        if (++crossfadePos > crossfadeLength)
            crossfadePos = -1;
    }

    writePos = (writePos + 1) & (bufferSize - 1);
    return out;
}

} // namespace qel
