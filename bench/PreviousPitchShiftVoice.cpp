#include "PreviousPitchShiftVoice.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace qel::bench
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
constexpr int runBlock = 8;          // coarse candidates scored side by side
constexpr double searchRowRatio = 8; // fastest glide the search rows are sized for

/** floor() for delay-line positions, which always fit an int. */
inline int floorToInt (double x) noexcept
{
    const auto truncated = (int) x;
    return truncated > x ? truncated - 1 : truncated;
}

inline std::uint64_t bitsOf (double x) noexcept
{
    std::uint64_t bits;
    std::memcpy (&bits, &x, sizeof bits);
    return bits;
}

inline double fromBits (std::uint64_t bits) noexcept
{
    double x;
    std::memcpy (&x, &bits, sizeof x);
    return x;
}

constexpr std::uint64_t mantissaBits = (std::uint64_t (1) << 52) - 1;

/** 2^e for a positive x in [2^e, 2^(e + 1)). */
inline double binadeBottom (double x) noexcept
{
    return fromBits (bitsOf (x) & ~mantissaBits);
}

/** Both values have the same sign and lie strictly inside the same binade. */
inline bool sameOpenBinade (double a, double b) noexcept
{
    const auto bitsA = bitsOf (a);
    const auto bitsB = bitsOf (b);
    return (bitsA >> 52) == (bitsB >> 52) && (bitsA & mantissaBits) != 0 && (bitsB & mantissaBits) != 0;
}

/** Adds one reference step to a run of coarse candidates that read with the same fraction. */
void accumulateRun (const double* __restrict level, const double* __restrict slope, double fraction,
                    double reference, double* __restrict correlation, double* __restrict energy, int count) noexcept
{
    // Whole blocks first: a loop of known length is one the compiler turns into vector code.
    const int blocked = count - count % runBlock;

    for (int c = 0; c < blocked; c += runBlock)
    {
        for (int l = 0; l < runBlock; ++l)
        {
            const double x = (float) (level[c + l] + slope[c + l] * fraction);
            correlation[c + l] += reference * x;
            energy[c + l] += x * x;
        }
    }

    for (int c = blocked; c < count; ++c)
    {
        const double x = (float) (level[c] + slope[c] * fraction);
        correlation[c] += reference * x;
        energy[c] += x * x;
    }
}
} // namespace

struct PreviousPitchShiftVoice::Reference
{
    std::array<float, referenceLength> samples;
    std::array<double, referenceLength> lag;        // (219 - j) x ratio: how far behind the tap step j was read
    std::array<double, referenceLength> exactBelow; // w - lag is exact for any whole w closer to lag than this
    double energy = 0.0;
};

PreviousPitchShiftVoice::PreviousPitchShiftVoice()
{
    prepare (0, 0);
}

void PreviousPitchShiftVoice::prepare (int newWindowLength, int newMinDelay)
{
    windowLength = newWindowLength;
    minDelay = newMinDelay;

    bufferSize = 1;
    while (bufferSize < 4 * windowLength)
        bufferSize *= 2;

    mask = bufferSize - 1;
    buffer.assign ((size_t) bufferSize, 0.0f);

    const int largestCoarseCount = (std::max (windowLength, 0) / 2 + 8) / coarseStep + 2;
    searchCorrelations.assign ((size_t) largestCoarseCount, 0.0);
    searchEnergies.assign ((size_t) largestCoarseCount, 0.0);

    searchRowLength = (int) ((referenceLength - 1) * searchRowRatio) / coarseStep + largestCoarseCount + 2;
    searchLevels.assign ((size_t) (coarseStep * searchRowLength), 0.0);
    searchSlopes.assign ((size_t) (coarseStep * searchRowLength), 0.0);

    ratio = targetRatio = 1.0;
    resetState();
}

void PreviousPitchShiftVoice::resetState()
{
    std::fill (buffer.begin(), buffer.end(), 0.0f);
    writePos = 0;
    delay = windowLength * 0.5;
    oldDelay = 0.0;
    crossfadePos = -1;
    crossfadeLength = minDelay;
    ratio = targetRatio;
}

inline float PreviousPitchShiftVoice::readCubic (double delayInSamples) const noexcept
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

inline float PreviousPitchShiftVoice::readLinear (double position) const noexcept
{
    const int k = floorToInt (position);
    const double f = position - k;
    const float a = buffer[(size_t) (k & mask)];
    const float b = buffer[(size_t) ((k + 1) & mask)];
    return (float) (a + (b - a) * f);
}

inline float PreviousPitchShiftVoice::processSample (float input)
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

void PreviousPitchShiftVoice::process (const float* input, float* output, int numSamples)
{
    for (int i = 0; i < numSamples; ++i)
        output[i] = processSample (input[i]);
}

void PreviousPitchShiftVoice::startSplice (double step)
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

//==============================================================================
/*  The splice search compares the last 220 samples the old tap read with what a tap at
    each candidate delay would have read, by normalised cross-correlation, coarsely every
    fourth delay and then finely around the best.

    The coarse pass runs step by step over the reference, adding each step to every
    candidate's sums. For step j candidate c reads at (writePos - c) - lag[j]. Rounding
    that difference to double only rounds lag[j] to the spacing of the result's binade:
    the whole number writePos - c takes no part in it. So candidates whose differences lie
    in one binade, or are all small enough to be exact, share one whole-sample offset and
    one fraction, bit for bit, and read side by side from the decimated rows. Every score
    is thus the same sum of the same values in the same order as reading each candidate on
    its own, and the chosen delay is the same. */
int PreviousPitchShiftVoice::findSpliceDelay (double currentDelay, double nominalDelay)
{
    const double radius = windowLength * 0.25;
    const int lo = (int) std::max (nominalDelay - radius, (double) (minDelay + 6));
    const int hi = (int) std::min (nominalDelay + radius, (double) (windowLength - 2));

    Reference reference;
    double referenceSum = 0.0;

    for (int j = 0; j < referenceLength; ++j)
    {
        const double lag = (referenceLength - 1 - j) * ratio;
        reference.lag[(size_t) j] = lag;
        reference.exactBelow[(size_t) j] = lag > 0.0 ? 2.0 * binadeBottom (lag) : std::numeric_limits<double>::infinity();
        reference.samples[(size_t) j] = readLinear ((writePos - currentDelay) - lag);
        referenceSum += (double) reference.samples[(size_t) j] * reference.samples[(size_t) j];
    }

    reference.energy = 1e-12 + referenceSum;

    int best = (int) nominalDelay;
    double bestScore = -1e18;

    const auto consider = [&] (int candidate, double correlation, double energy)
    {
        const double score = correlation / std::sqrt ((1e-12 + energy) * reference.energy);
        if (score > bestScore)
        {
            bestScore = score;
            best = candidate;
        }
    };

    const int coarseCount = lo <= hi ? (hi - lo) / coarseStep + 1 : 0;
    std::fill_n (searchCorrelations.begin(), coarseCount, 0.0);
    std::fill_n (searchEnergies.begin(), coarseCount, 0.0);

    if (fillSearchRows (lo, coarseCount))
        sumCoarseCandidates (lo, coarseCount, reference);
    else
        for (int m = 0; m < coarseCount; ++m)
            sumCandidate (lo + m * coarseStep, reference, searchCorrelations[(size_t) m], searchEnergies[(size_t) m]);

    for (int m = 0; m < coarseCount; ++m)
        consider (lo + m * coarseStep, searchCorrelations[(size_t) m], searchEnergies[(size_t) m]);

    const int coarseWinner = best;

    for (int c = std::max (lo, coarseWinner - fineRadius); c <= std::min (hi, coarseWinner + fineRadius); ++c)
    {
        if (c == coarseWinner)
            continue;

        double correlation = 0.0, energy = 0.0;
        sumCandidate (c, reference, correlation, energy);
        consider (c, correlation, energy);
    }

    return best;
}

void PreviousPitchShiftVoice::sumCandidate (int candidate, const Reference& reference, double& correlation, double& energy) const noexcept
{
    for (int j = 0; j < referenceLength; ++j)
    {
        const double x = readLinear ((writePos - candidate) - reference.lag[(size_t) j]);
        correlation += reference.samples[(size_t) j] * x;
        energy += x * x;
    }
}

bool PreviousPitchShiftVoice::fillSearchRows (int lo, int coarseCount) noexcept
{
    const double deepestLag = (referenceLength - 1) * ratio;
    if (coarseCount < 1 || ! (deepestLag >= 0.0 && deepestLag <= (referenceLength - 1) * searchRowRatio))
        return false;

    // Enough room for the oldest sample the coarse pass reads: the last candidate's tap
    // at the deepest lag, one more for rounding and one for the sample after it.
    const int needed = (coarseCount - 1) + (2 - floorToInt (-deepestLag)) / coarseStep + 1;
    if (needed > searchRowLength)
        return false;

    // Position i of the reversed line is the sample i steps behind the newest one any
    // candidate reads; row i % 4 holds it at i / 4, with the single-precision step to the
    // sample after it, which is all linear interpolation between the two needs.
    searchRowsTop = writePos - lo + 1;
    float later = buffer[(size_t) ((searchRowsTop + 1) & mask)];

    for (int t = 0; t < needed; ++t)
    {
        for (int r = 0; r < coarseStep; ++r)
        {
            const float sample = buffer[(size_t) ((searchRowsTop - coarseStep * t - r) & mask)];
            const auto slot = (size_t) (r * searchRowLength + t);
            searchLevels[slot] = sample;
            searchSlopes[slot] = later - sample;
            later = sample;
        }
    }

    return true;
}

void PreviousPitchShiftVoice::sumCoarseCandidates (int lo, int coarseCount, const Reference& reference) noexcept
{
    const int newest = writePos - lo;

    for (int j = 0; j < referenceLength; ++j)
    {
        const double lag = reference.lag[(size_t) j];

        for (int first = 0; first < coarseCount;)
        {
            const double p = (newest - coarseStep * first) - lag;
            const int end = sharedRoundingEnd (p, first, coarseCount, newest, reference, j);
            const int k = floorToInt (p);
            const auto position = (size_t) (searchRowsTop - k); // the earlier of the two samples it reads
            const auto slot = (position % coarseStep) * (size_t) searchRowLength + position / coarseStep;

            accumulateRun (searchLevels.data() + slot, searchSlopes.data() + slot, p - k, reference.samples[(size_t) j],
                           searchCorrelations.data() + first, searchEnergies.data() + first, end - first);
            first = end;
        }
    }
}

int PreviousPitchShiftVoice::sharedRoundingEnd (double p, int first, int count, int newest, const Reference& reference, int j) noexcept
{
    const double exactBelow = reference.exactBelow[(size_t) j];
    const double lag = reference.lag[(size_t) j];

    const auto roundsLikeFirst = [&] (int index)
    {
        const double q = (newest - coarseStep * index) - lag;
        return (std::abs (p) < exactBelow && std::abs (q) < exactBelow) || sameOpenBinade (p, q);
    };

    // How far p may fall and keep its rounding: to -exactBelow, or to the edge of its binade.
    double room = 0.0;
    if (std::abs (p) < exactBelow)
        room = p + exactBelow;
    else if (p > 0.0)
        room = p - binadeBottom (p);
    else if (p < 0.0)
        room = p + 2.0 * binadeBottom (-p);

    // The run ends after the last candidate within that room: check the estimate, and the
    // one before it in case the room was a whole number of steps.
    const int estimate = std::min (first + 1 + (int) std::min (room / coarseStep, (double) count), count);
    for (int end = estimate; end > first + 1 && end >= estimate - 1; --end)
        if (roundsLikeFirst (end - 1))
            return end;

    return first + 1;
}

} // namespace qel::bench
