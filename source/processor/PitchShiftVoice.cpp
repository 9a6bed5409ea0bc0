#include "processor/PitchShiftVoice.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace qel
{

namespace
{
constexpr double glideCoefficient = 0.005;
constexpr int lowerBoundMargin = 4;
constexpr double nominalOffset = 0.12;
constexpr int minimumTapDelay = 4;
constexpr int shortestOctaveCrossfade = 16;
constexpr int referenceLength = 220;
constexpr int coarseStep = 4;
constexpr int fineRadius = 3;

/** floor() for the delay-line positions, which always fit an int. */
inline int floorToInt (double x) noexcept
{
    const auto truncated = (int) x;
    return truncated > x ? truncated - 1 : truncated;
}
} // namespace

PitchShiftVoice::PitchShiftVoice()
{
    prepare (0, 0);
}

void PitchShiftVoice::prepare (int newWindowLength, int newMinDelay)
{
    windowLength = newWindowLength;
    minDelay = newMinDelay;

    bufferSize = 1;
    while (bufferSize < 4 * windowLength)
        bufferSize *= 2;

    mask = bufferSize - 1;
    buffer.assign ((size_t) bufferSize, 0.0f);
    ratio = targetRatio = 1.0;
    resetState();
}

void PitchShiftVoice::resetState()
{
    std::fill (buffer.begin(), buffer.end(), 0.0f);
    writePos = 0;
    delay = windowLength * 0.5;
    oldDelay = 0.0;
    crossfadePos = -1;
    crossfadeLength = minDelay;
    ratio = targetRatio;
}

void PitchShiftVoice::process (const float* input, float* output, int numSamples)
{
    for (int i = 0; i < numSamples; ++i)
        output[i] = processSample (input[i]);
}

float PitchShiftVoice::processSample (float input)
{
    buffer[(size_t) writePos] = input;

    ratio += (targetRatio - ratio) * glideCoefficient;
    const double step = 1.0 - ratio;
    delay += step;

    float out = 0.0f;

    if (crossfadePos < 0)
    {
        if (delay < minDelay + lowerBoundMargin || delay > windowLength)
        {
            startSplice (step);
            out = readCubic (oldDelay);
        }
        else
        {
            out = readCubic (delay);
        }
    }
    else
    {
        oldDelay += step;
        delay = std::max (delay, (double) minimumTapDelay);
        oldDelay = std::max (oldDelay, (double) minimumTapDelay);

        const double t = (double) crossfadePos / crossfadeLength;
        const double oldTap = readCubic (oldDelay);
        const double newTap = readCubic (delay);
        out = (float) (oldTap * (1.0 - t) + newTap * t);

        if (++crossfadePos > crossfadeLength)
            crossfadePos = -1;
    }

    writePos = (writePos + 1) & mask;
    return out;
}

void PitchShiftVoice::startSplice (double step)
{
    oldDelay = delay;

    // Going up, the tap drifts towards short delays, so it restarts near the top of the range.
    const double nominal = ratio > 1.0 ? windowLength - nominalOffset * windowLength
                                       : minDelay + lowerBoundMargin + nominalOffset * windowLength;
    delay = findSpliceDelay (oldDelay, nominal);

    int length = minDelay;

    // Far above an octave the old tap would run into the write head before a normal
    // crossfade ends, so the fade is shortened to what the tap has left.
    if (std::abs (step) > 1.0)
        length = (int) std::min (std::max ((oldDelay - minimumTapDelay) / std::abs (step),
                                           (double) shortestOctaveCrossfade),
                                 (double) minDelay);

    // A voice prepared with no room for a crossfade still needs a length to divide by.
    crossfadeLength = std::max (length, 1);
    crossfadePos = 1;
}

float PitchShiftVoice::readCubic (double delayInSamples) const noexcept
{
    const double p = writePos - delayInSamples;
    const int k = floorToInt (p);
    const double f = p - k;

    const double y0 = buffer[(size_t) ((k - 1) & mask)];
    const double y1 = buffer[(size_t) (k & mask)];
    const double y2 = buffer[(size_t) ((k + 1) & mask)];
    const double y3 = buffer[(size_t) ((k + 2) & mask)];

    const double a = 1.5 * y1 - 0.5 * y0 - 1.5 * y2 + 0.5 * y3;
    const double b = y0 - 2.5 * y1 + 2.0 * y2 - 0.5 * y3;
    const double c = 0.5 * y2 - 0.5 * y0;

    return (float) (((a * f + b) * f + c) * f + y1);
}

float PitchShiftVoice::readLinear (double position) const noexcept
{
    const int k = floorToInt (position);
    const double f = position - k;
    const float a = buffer[(size_t) (k & mask)];
    const float b = buffer[(size_t) ((k + 1) & mask)];
    return (float) (a + (b - a) * f);
}

int PitchShiftVoice::findSpliceDelay (double currentDelay, double nominalDelay) const
{
    const double radius = windowLength * 0.25;
    const int lo = (int) std::max (nominalDelay - radius, (double) (minDelay + 6));
    const int hi = (int) std::min (nominalDelay + radius, (double) (windowLength - 2));

    std::array<float, referenceLength> reference;
    double referenceEnergy = 0.0;

    for (int j = 0; j < referenceLength; ++j)
    {
        reference[(size_t) j] = readLinear ((writePos - currentDelay) - (referenceLength - 1 - j) * ratio);
        referenceEnergy += (double) reference[(size_t) j] * reference[(size_t) j];
    }

    referenceEnergy = 1e-12 + referenceEnergy;

    const auto score = [&] (int candidate)
    {
        double correlation = 0.0;
        double energy = 0.0;

        for (int j = 0; j < referenceLength; ++j)
        {
            const double x = readLinear ((writePos - candidate) - (referenceLength - 1 - j) * ratio);
            correlation += reference[(size_t) j] * x;
            energy += x * x;
        }

        return correlation / std::sqrt ((1e-12 + energy) * referenceEnergy);
    };

    int best = (int) nominalDelay;
    double bestScore = -1e18;

    const auto consider = [&] (int candidate)
    {
        const double s = score (candidate);
        if (s > bestScore)
        {
            bestScore = s;
            best = candidate;
        }
    };

    for (int c = lo; c <= hi; c += coarseStep)
        consider (c);

    const int coarseWinner = best;
    for (int c = std::max (lo, coarseWinner - fineRadius); c <= std::min (hi, coarseWinner + fineRadius); ++c)
        if (c != coarseWinner)
            consider (c);

    return best;
}

} // namespace qel
