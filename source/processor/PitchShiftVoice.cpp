#include "processor/PitchShiftVoice.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#define QEL_X86_SEARCH_KERNELS 1
#endif

namespace qel
{

namespace
{
constexpr double glideCoefficient = 0.005;
constexpr int lowerBoundMargin = 4;
constexpr double nominalOffset = 0.12;
constexpr int minimumTapDelay = 4;
constexpr int shortestOctaveCrossfade = 16;

constexpr int coarseStep = 4;
constexpr int groupSize = 64;     // coarse candidates whose sums an early search carries on together
constexpr int lookAheadSpeed = 8; // samples of tap motion played ahead per sample taken in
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

#if QEL_X86_SEARCH_KERNELS
/*  The same sums, four or eight candidates to an instruction, for processors that have the
    wider registers (picked at run time: the plug-in must load where they are missing). Each
    candidate keeps its own sums, with the same roundings in the same order: this file is
    built without contracting a multiply and an add into one fused step, so the scores are
    bit for bit those of the loop above. */
__attribute__ ((target ("avx2"))) void accumulateRunAvx2 (const double* __restrict level, const double* __restrict slope,
                                                          double fraction, double reference, double* __restrict correlation,
                                                          double* __restrict energy, int count) noexcept
{
    const __m256d f = _mm256_set1_pd (fraction);
    const __m256d r = _mm256_set1_pd (reference);
    int c = 0;

    for (; c + 4 <= count; c += 4)
    {
        const __m256d read = _mm256_add_pd (_mm256_loadu_pd (level + c), _mm256_mul_pd (_mm256_loadu_pd (slope + c), f));
        const __m256d x = _mm256_cvtps_pd (_mm256_cvtpd_ps (read));
        _mm256_storeu_pd (correlation + c, _mm256_add_pd (_mm256_loadu_pd (correlation + c), _mm256_mul_pd (r, x)));
        _mm256_storeu_pd (energy + c, _mm256_add_pd (_mm256_loadu_pd (energy + c), _mm256_mul_pd (x, x)));
    }

    accumulateRun (level + c, slope + c, fraction, reference, correlation + c, energy + c, count - c);
}

__attribute__ ((target ("avx512f"))) void accumulateRunAvx512 (const double* __restrict level, const double* __restrict slope,
                                                               double fraction, double reference, double* __restrict correlation,
                                                               double* __restrict energy, int count) noexcept
{
    const __m512d f = _mm512_set1_pd (fraction);
    const __m512d r = _mm512_set1_pd (reference);

    for (int c = 0; c < count; c += 8)
    {
        const auto lanes = (__mmask8) (count - c >= 8 ? 0xff : (1u << (count - c)) - 1);
        const __m512d read = _mm512_add_pd (_mm512_maskz_loadu_pd (lanes, level + c),
                                            _mm512_mul_pd (_mm512_maskz_loadu_pd (lanes, slope + c), f));
        const __m512d x = _mm512_maskz_cvtps_pd (lanes, _mm512_maskz_cvtpd_ps (lanes, read));
        _mm512_mask_storeu_pd (correlation + c, lanes, _mm512_add_pd (_mm512_maskz_loadu_pd (lanes, correlation + c), _mm512_mul_pd (r, x)));
        _mm512_mask_storeu_pd (energy + c, lanes, _mm512_add_pd (_mm512_maskz_loadu_pd (lanes, energy + c), _mm512_mul_pd (x, x)));
    }
}
#endif
} // namespace

PitchShiftVoice::PitchShiftVoice()
{
    if (! useSearchKernel (SearchKernel::avx512) && ! useSearchKernel (SearchKernel::avx2))
        useSearchKernel (SearchKernel::portable);

    prepare (0, 0);
}

bool PitchShiftVoice::useSearchKernel (SearchKernel kernel) noexcept
{
    switch (kernel)
    {
        case SearchKernel::portable:
            accumulate = accumulateRun;
            return true;
#if QEL_X86_SEARCH_KERNELS
        // Cheap and idempotent; a voice built before the run-time library's own start-up still
        // sees the processor's features.
        case SearchKernel::avx2:
            __builtin_cpu_init();
            if (! __builtin_cpu_supports ("avx2"))
                return false;
            accumulate = accumulateRunAvx2;
            return true;
        case SearchKernel::avx512:
            __builtin_cpu_init();
            if (! __builtin_cpu_supports ("avx512f"))
                return false;
            accumulate = accumulateRunAvx512;
            return true;
#endif
        default:
            return false;
    }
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

    const int largestCoarseCount = (std::max (windowLength, 0) / 2 + 8) / coarseStep + 2;
    searchCorrelations.assign ((size_t) largestCoarseCount, 0.0);
    searchEnergies.assign ((size_t) largestCoarseCount, 0.0);
    groupDone.assign ((size_t) (largestCoarseCount / groupSize + 1), 0);

    searchRowLength = (int) ((referenceLength - 1) * searchRowRatio) / coarseStep + largestCoarseCount + 2;
    searchLevels.assign ((size_t) (coarseStep * searchRowLength), 0.0);
    searchSlopes.assign ((size_t) (coarseStep * searchRowLength), 0.0);

    ratio = targetRatio = 1.0;
    splicesSearchedAhead = 0;
    searchWork = 0;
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
    samplesDone = 0;
    search.active = false;
    aheadValid = false;
}

inline float PitchShiftVoice::readCubic (double delayInSamples) const noexcept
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

inline float PitchShiftVoice::readLinear (double position) const noexcept
{
    const int k = floorToInt (position);
    const double f = position - k;
    const float a = buffer[(size_t) (k & mask)];
    const float b = buffer[(size_t) ((k + 1) & mask)];
    return (float) (a + (b - a) * f);
}

inline float PitchShiftVoice::processSample (float input)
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
    ++samplesDone;
    return out;
}

void PitchShiftVoice::process (const float* input, float* output, int numSamples)
{
    // A new request moves the next splice and the taps its search reads.
    if (aheadValid && targetRatio != aheadTarget)
        search.active = aheadValid = false;

    for (int i = 0; i < numSamples; ++i)
        output[i] = processSample (input[i]);

    lookAhead (numSamples);
}

double PitchShiftVoice::nominalDelayFor (double searchRatio) const noexcept
{
    // Going up, the tap drifts towards short delays, so it restarts near the top of the range.
    return searchRatio > 1.0 ? windowLength - nominalOffset * windowLength
                             : minDelay + lowerBoundMargin + nominalOffset * windowLength;
}

void PitchShiftVoice::startSplice (double step)
{
    oldDelay = delay;
    delay = findSpliceDelay (oldDelay);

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
    its own, and the chosen delay is the same.

    Every sample a search reads was written at least the shortest candidate delay (or the
    old tap's delay) before its splice. So once the tap's motion, played ahead, shows when
    the next splice comes and from where, the search starts early and adds each step as
    soon as the samples it reads are in, spread evenly over the blocks before the splice:
    no single block carries a whole search. At the splice the voice checks that the moment,
    the delay and the ratio are exactly those it searched for, finishes what is left and
    scores; if anything differs (the requested ratio changed since), it searches there from
    the start, as it always did. */
int PitchShiftVoice::findSpliceDelay (double currentDelay)
{
    const bool searchedAhead = search.active && search.spliceAt == samplesDone && search.fromDelay == currentDelay
                               && search.ratio == ratio && search.writePosAt == writePos;
    if (searchedAhead)
        ++splicesSearchedAhead;
    else
        beginSearch (samplesDone, currentDelay, ratio, writePos);

    advanceSearch (std::numeric_limits<std::int64_t>::min() / 4, std::numeric_limits<std::int64_t>::max());
    search.active = aheadValid = false;
    const int chosen = finishSearch();
    lastSpliceScore = search.bestScore;
    return chosen;
}

bool PitchShiftVoice::moveTap (TapMotion& motion, double target, int minDelay, int windowLength) noexcept
{
    // The same steps, in the same order, as the sample loop takes.
    motion.ratio += (target - motion.ratio) * glideCoefficient;
    motion.delay += 1.0 - motion.ratio;

    if (motion.crossfadePos < 0)
        return motion.delay < minDelay + lowerBoundMargin || motion.delay > windowLength;

    motion.delay = std::max (motion.delay, (double) minimumTapDelay);
    if (++motion.crossfadePos > motion.crossfadeLength)
        motion.crossfadePos = -1;
    return false;
}

bool PitchShiftVoice::playTapAhead (std::int64_t limit) noexcept
{
    while (aheadAt < limit)
    {
        // Once the glide has arrived (its next step changes nothing) and no crossfade runs, only
        // the delay moves: the same additions, without the glide's.
        if (ahead.crossfadePos < 0 && ahead.ratio + (aheadTarget - ahead.ratio) * glideCoefficient == ahead.ratio)
        {
            const double step = 1.0 - ahead.ratio;
            const double lowest = minDelay + lowerBoundMargin;
            const double highest = windowLength;

            for (; aheadAt < limit; ++aheadAt)
            {
                ahead.delay += step;
                if (ahead.delay < lowest || ahead.delay > highest)
                    return true;
            }
            return false;
        }

        if (moveTap (ahead, aheadTarget, minDelay, windowLength))
            return true;
        ++aheadAt;
    }
    return false;
}

void PitchShiftVoice::lookAhead (int numSamples) noexcept
{
    if (aheadValid && aheadFound && samplesDone > search.spliceAt)
        search.active = aheadValid = false; // the splice it foresaw never came

    if (! aheadValid)
    {
        ahead = { ratio, delay, crossfadePos, crossfadeLength };
        aheadAt = samplesDone;
        aheadTarget = targetRatio;
        aheadValid = true;
        aheadFound = false;
    }

    if (! aheadFound && playTapAhead (aheadAt + (std::int64_t) lookAheadSpeed * numSamples))
    {
        aheadFound = true;
        beginSearch (aheadAt, ahead.delay, ahead.ratio, (int) ((writePos + (aheadAt - samplesDone)) & mask));

        // Only while every sample it reads stays in the delay line until the splice.
        const double deepest = (referenceLength - 1) * ahead.ratio + 4;
        search.active = search.rows && search.hi + deepest < bufferSize && ahead.delay + deepest < bufferSize;
    }

    if (! search.active)
        return;

    const auto span = std::max<std::int64_t> (search.spliceAt - search.plannedAt, 1);
    const auto elapsed = samplesDone - search.plannedAt;
    const auto due = (search.coarseUnits * elapsed + span - 1) / span;
    advanceSearch (search.spliceAt - samplesDone + 1, due - search.coarseDone);
}

void PitchShiftVoice::beginSearch (std::int64_t spliceAt, double fromDelay, double searchRatio, int writePosAt) noexcept
{
    auto& s = search;
    s.spliceAt = spliceAt;
    s.fromDelay = fromDelay;
    s.ratio = searchRatio;
    s.nominal = nominalDelayFor (searchRatio);
    s.writePosAt = writePosAt;
    s.plannedAt = samplesDone;

    const double radius = windowLength * 0.25;
    s.lo = (int) std::max (s.nominal - radius, (double) (minDelay + 6));
    s.hi = (int) std::min (s.nominal + radius, (double) (windowLength - 2));
    s.coarseCount = s.lo <= s.hi ? (s.hi - s.lo) / coarseStep + 1 : 0;

    for (int j = 0; j < referenceLength; ++j)
    {
        const double lag = (referenceLength - 1 - j) * searchRatio;
        s.lag[(size_t) j] = lag;
        s.exactBelow[(size_t) j] = lag > 0.0 ? 2.0 * binadeBottom (lag) : std::numeric_limits<double>::infinity();
    }

    s.referenceDone = 0;
    s.referenceSum = 0.0;

    std::fill_n (searchCorrelations.begin(), s.coarseCount, 0.0);
    std::fill_n (searchEnergies.begin(), s.coarseCount, 0.0);
    std::fill (groupDone.begin(), groupDone.end(), 0);
    s.coarseUnits = (std::int64_t) s.coarseCount * referenceLength;
    s.coarseDone = 0;

    // The decimated rows reach the oldest sample the coarse pass reads: the last candidate's
    // tap at the deepest lag, one more for rounding and one for the sample after it.
    const double deepestLag = (referenceLength - 1) * searchRatio;
    s.rows = s.coarseCount >= 1 && deepestLag >= 0.0 && deepestLag <= (referenceLength - 1) * searchRowRatio
             && (s.coarseCount - 1) + (2 - floorToInt (-deepestLag)) / coarseStep + 1 <= searchRowLength;
    s.rowsFilledFrom = s.rows ? coarseStep * ((s.coarseCount - 1) + (2 - floorToInt (-deepestLag)) / coarseStep + 1) : 0;
    s.rowsTop = writePosAt - s.lo + 1;

    s.scored = false;
    s.fineDone = 0;
}

/*  Adds every step whose samples are in: those at least writtenFrom samples behind the
    splice sample's own (all of them at the splice), and at most budget coarse steps. */
void PitchShiftVoice::advanceSearch (std::int64_t writtenFrom, std::int64_t budget) noexcept
{
    auto& s = search;

    // A read at distance d behind the splice's write position touches samples no newer than d - 2.
    for (; s.referenceDone < referenceLength && s.fromDelay + s.lag[(size_t) s.referenceDone] - 2 >= (double) writtenFrom;
         ++s.referenceDone)
    {
        const auto j = (size_t) s.referenceDone;
        s.reference[j] = readLinear ((s.writePosAt - s.fromDelay) - s.lag[j]);
        s.referenceSum += (double) s.reference[j] * s.reference[j];
    }

    if (s.rows)
        advanceCoarse (writtenFrom, budget);
    else if (s.coarseDone < s.coarseUnits) // only at the splice: such a search never starts early
    {
        for (int m = 0; m < s.coarseCount; ++m)
            sumCandidate (s.lo + m * coarseStep, searchCorrelations[(size_t) m], searchEnergies[(size_t) m]);
        searchWork += s.coarseUnits - s.coarseDone;
        s.coarseDone = s.coarseUnits;
    }

    if (! s.scored && s.coarseDone == s.coarseUnits && s.referenceDone == referenceLength)
        scoreCoarse();

    if (! s.scored)
        return;

    // The fine candidates are no shorter than the coarse pass's shortest, whose samples are all in.
    for (; s.fineLo + s.fineDone <= s.fineHi; ++s.fineDone)
    {
        const int c = s.fineLo + s.fineDone;
        s.fineCorrelations[(size_t) s.fineDone] = 0.0;
        s.fineEnergies[(size_t) s.fineDone] = 0.0;
        if (c != s.coarseWinner)
        {
            sumCandidate (c, s.fineCorrelations[(size_t) s.fineDone], s.fineEnergies[(size_t) s.fineDone]);
            searchWork += referenceLength;
        }
    }
}

void PitchShiftVoice::advanceCoarse (std::int64_t writtenFrom, std::int64_t budget) noexcept
{
    auto& s = search;

    // Row entry i holds the sample lo - 1 + i behind the splice's write position and the
    // step to the one after it.
    const auto firstWritten = (int) std::clamp<std::int64_t> (writtenFrom + 2 - s.lo, 0, s.rowsFilledFrom);
    fillSearchRows (firstWritten, s.rowsFilledFrom);
    s.rowsFilledFrom = firstWritten;

    const auto ready = [&] (int g)
    {
        const int done = groupDone[(size_t) g];
        return done < s.referenceDone && s.lo + coarseStep * groupSize * g + s.lag[(size_t) done] - 2 >= (double) writtenFrom;
    };

    while (budget > 0)
    {
        // Older candidates' samples come in first; neighbours at the same step take it together.
        int top = (s.coarseCount - 1) / groupSize;
        while (top >= 0 && ! ready (top))
            --top;
        if (top < 0)
            return;

        const int j = groupDone[(size_t) top];
        int bottom = top;
        while (bottom > 0 && groupDone[(size_t) bottom - 1] == j && ready (bottom - 1))
            --bottom;

        const int first = bottom * groupSize;
        const int end = std::min ((top + 1) * groupSize, s.coarseCount);
        stepGroup (first, end, j);

        for (int g = bottom; g <= top; ++g)
            ++groupDone[(size_t) g];
        s.coarseDone += end - first;
        searchWork += end - first;
        budget -= end - first;
    }
}

void PitchShiftVoice::stepGroup (int groupFirst, int groupEnd, int j) noexcept
{
    const auto& s = search;
    const int newest = s.writePosAt - s.lo;
    const double lag = s.lag[(size_t) j];

    for (int first = groupFirst; first < groupEnd;)
    {
        const double p = (newest - coarseStep * first) - lag;
        const int end = sharedRoundingEnd (p, first, groupEnd, newest, j);
        const int k = floorToInt (p);
        const auto position = (size_t) (s.rowsTop - k); // the earlier of the two samples it reads
        const auto slot = (position % coarseStep) * (size_t) searchRowLength + position / coarseStep;

        accumulate (searchLevels.data() + slot, searchSlopes.data() + slot, p - k, s.reference[(size_t) j],
                    searchCorrelations.data() + first, searchEnergies.data() + first, end - first);
        first = end;
    }
}

void PitchShiftVoice::consider (int candidate, double correlation, double energy) noexcept
{
    const double score = correlation / std::sqrt ((1e-12 + energy) * search.referenceEnergy);
    if (score > search.bestScore)
    {
        search.bestScore = score;
        search.best = candidate;
    }
}

void PitchShiftVoice::scoreCoarse() noexcept
{
    auto& s = search;
    s.referenceEnergy = 1e-12 + s.referenceSum;
    s.best = (int) s.nominal;
    s.bestScore = -1e18;

    for (int m = 0; m < s.coarseCount; ++m)
        consider (s.lo + m * coarseStep, searchCorrelations[(size_t) m], searchEnergies[(size_t) m]);

    s.coarseWinner = s.best;
    s.fineLo = std::max (s.lo, s.coarseWinner - fineRadius);
    s.fineHi = std::min (s.hi, s.coarseWinner + fineRadius);
    s.fineDone = 0;
    s.scored = true;
}

int PitchShiftVoice::finishSearch() noexcept
{
    auto& s = search;
    for (int c = s.fineLo; c <= s.fineHi; ++c)
        if (c != s.coarseWinner)
            consider (c, s.fineCorrelations[(size_t) (c - s.fineLo)], s.fineEnergies[(size_t) (c - s.fineLo)]);

    return s.best;
}

void PitchShiftVoice::sumCandidate (int candidate, double& correlation, double& energy) const noexcept
{
    const auto& s = search;
    for (int j = 0; j < referenceLength; ++j)
    {
        const double x = readLinear ((s.writePosAt - candidate) - s.lag[(size_t) j]);
        correlation += s.reference[(size_t) j] * x;
        energy += x * x;
    }
}

void PitchShiftVoice::fillSearchRows (int from, int to) noexcept
{
    // Entry i of the reversed line is the sample i steps behind the newest one any candidate
    // reads; row i % 4 holds it at i / 4, with the single-precision step to the sample after
    // it, which is all linear interpolation between the two needs.
    if (from >= to)
        return;

    float sample = buffer[(size_t) ((search.rowsTop - (to - 1)) & mask)];

    for (int entry = to - 1; entry >= from; --entry)
    {
        const float later = buffer[(size_t) ((search.rowsTop - entry + 1) & mask)];
        const auto slot = (size_t) ((entry % coarseStep) * searchRowLength + entry / coarseStep);
        searchLevels[slot] = sample;
        searchSlopes[slot] = later - sample;
        sample = later;
    }
}

int PitchShiftVoice::sharedRoundingEnd (double p, int first, int count, int newest, int j) const noexcept
{
    const double exactBelow = search.exactBelow[(size_t) j];
    const double lag = search.lag[(size_t) j];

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

} // namespace qel
