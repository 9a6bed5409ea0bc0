#include "processor/SpliceSearch.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace qel
{

namespace
{
constexpr double nominalOffset = 0.12;
constexpr int coarseStep = 4;
constexpr int groupSize = 64; // coarse candidates whose sums an early search carries on together
constexpr int fineRadius = 3;
constexpr double rowsRatio = 8; // fastest glide the rows are sized for

/** floor() for line positions, which always fit an int. */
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

inline float linearAt (const SpliceSearch::Line& line, double position) noexcept
{
    const int k = floorToInt (position);
    const double f = position - k;
    const float a = line.samples[k & line.mask];
    const float b = line.samples[(k + 1) & line.mask];
    return (float) (a + (b - a) * f);
}
} // namespace

SpliceSearch::SpliceSearch()
    : kernel (widestSearchKernel())
{
}

void SpliceSearch::prepare (int newWindowLength, int newLowestTapDelay)
{
    windowLength = newWindowLength;
    lowestTapDelay = newLowestTapDelay;

    const int mostCoarseCandidates = (std::max (windowLength, 0) / 2 + 8) / coarseStep + 2;
    coarseCorrelations.assign ((size_t) mostCoarseCandidates, 0.0);
    coarseEnergies.assign ((size_t) mostCoarseCandidates, 0.0);
    stepsDoneByGroup.assign ((size_t) (mostCoarseCandidates / groupSize + 1), 0);

    rowLength = (int) ((referenceLength - 1) * rowsRatio) / coarseStep + mostCoarseCandidates + 2;
    rowLevels.assign ((size_t) (coarseStep * rowLength), 0.0);
    rowSlopes.assign ((size_t) (coarseStep * rowLength), 0.0);

    runningAhead = false;
    splicesSearchedAhead = 0;
    candidateStepsSummed = 0;
}

/*  The coarse pass runs step by step over the reference, adding each step to every
    candidate's sums. For step j candidate c reads at (spliceWritePos - c) - lagOfStep[j].
    Rounding that difference to double only rounds the lag to the spacing of the result's
    binade: the whole number spliceWritePos - c takes no part in it. So candidates whose
    differences lie in one binade, or are all small enough to be exact, share one whole-sample
    offset and one fraction, bit for bit, and read side by side from the rows. Every score is
    thus the same sum of the same values in the same order as reading each candidate on its
    own, and the chosen delay is the same.

    Every sample a search reads was written at least the shortest candidate delay (or the old
    tap's delay) before its splice. So a search begun early adds each step as soon as the
    samples it reads are in, no faster than its schedule: no single block carries a whole
    search. At the splice the search checks that the moment, the delay and the ratio are
    exactly those it searched for, finishes what is left and scores; if anything differs (the
    requested ratio changed since), it searches there from the start. */
int SpliceSearch::chooseDelay (const Line& line, std::int64_t now, double currentDelay, double currentRatio,
                               int writePos) noexcept
{
    const bool searchedAhead = runningAhead && spliceSample == now && fromDelay == currentDelay && ratio == currentRatio
                               && spliceWritePos == writePos;
    if (searchedAhead)
        ++splicesSearchedAhead;
    else
        begin (now, now, currentDelay, currentRatio, writePos);

    advance (line, std::numeric_limits<std::int64_t>::min() / 4, std::numeric_limits<std::int64_t>::max());
    runningAhead = false;
    const int chosen = finish();
    lastSpliceScore = bestScore;
    return chosen;
}

void SpliceSearch::beginAhead (std::int64_t now, std::int64_t splice, double delayAtSplice, double ratioAtSplice,
                               int writePosAtSplice, int lineLength) noexcept
{
    begin (now, splice, delayAtSplice, ratioAtSplice, writePosAtSplice);

    const double deepest = (referenceLength - 1) * ratio + 4;
    runningAhead = usesRows && highestCandidate + deepest < lineLength && fromDelay + deepest < lineLength;
}

void SpliceSearch::advanceOnSchedule (const Line& line, std::int64_t now) noexcept
{
    if (! runningAhead)
        return;

    const auto span = std::max<std::int64_t> (spliceSample - startedAt, 1);
    const auto due = (coarseSums * (now - startedAt) + span - 1) / span;
    advance (line, spliceSample - now + 1, due - coarseSumsDone);
}

double SpliceSearch::nominalDelayFor (double searchRatio) const noexcept
{
    // Going up, the tap drifts towards short delays, so it restarts near the top of the range.
    return searchRatio > 1.0 ? windowLength - nominalOffset * windowLength
                             : lowestTapDelay + nominalOffset * windowLength;
}

void SpliceSearch::begin (std::int64_t now, std::int64_t splice, double delayAtSplice, double ratioAtSplice,
                          int writePosAtSplice) noexcept
{
    spliceSample = splice;
    fromDelay = delayAtSplice;
    ratio = ratioAtSplice;
    nominalDelay = nominalDelayFor (ratio);
    spliceWritePos = writePosAtSplice;
    startedAt = now;

    const double radius = windowLength * 0.25;
    lowestCandidate = (int) std::max (nominalDelay - radius, (double) (lowestTapDelay + 2));
    highestCandidate = (int) std::min (nominalDelay + radius, (double) (windowLength - 2));
    coarseCandidates = lowestCandidate <= highestCandidate ? (highestCandidate - lowestCandidate) / coarseStep + 1 : 0;

    for (int j = 0; j < referenceLength; ++j)
    {
        const double lag = (referenceLength - 1 - j) * ratio;
        lagOfStep[(size_t) j] = lag;
        exactWithin[(size_t) j] = lag > 0.0 ? 2.0 * binadeBottom (lag) : std::numeric_limits<double>::infinity();
    }

    referenceStepsRead = 0;
    referenceSquares = 0.0;

    std::fill_n (coarseCorrelations.begin(), coarseCandidates, 0.0);
    std::fill_n (coarseEnergies.begin(), coarseCandidates, 0.0);
    std::fill (stepsDoneByGroup.begin(), stepsDoneByGroup.end(), 0);
    coarseSums = (std::int64_t) coarseCandidates * referenceLength;
    coarseSumsDone = 0;

    // The rows reach the oldest sample the coarse pass reads: the last candidate's tap at the
    // deepest lag, one more for rounding and one for the sample after it.
    const double deepestLag = (referenceLength - 1) * ratio;
    const auto rowSlotsRead = [&]
    {
        return (coarseCandidates - 1) + (2 - floorToInt (-deepestLag)) / coarseStep + 1;
    };
    usesRows = coarseCandidates >= 1 && deepestLag >= 0.0 && deepestLag <= (referenceLength - 1) * rowsRatio
               && rowSlotsRead() <= rowLength;
    rowEntriesFilledFrom = usesRows ? coarseStep * rowSlotsRead() : 0;
    rowStart = spliceWritePos - lowestCandidate + 1;

    coarseScored = false;
    fineSummed = false;
}

/*  Adds every step whose samples are in: those at least writtenFrom samples behind the
    splice sample's own (all of them at the splice), and at most budget coarse sums. */
void SpliceSearch::advance (const Line& line, std::int64_t writtenFrom, std::int64_t budget) noexcept
{
    // A read at distance d behind the splice's write position touches samples no newer than d - 2.
    for (; referenceStepsRead < referenceLength
           && fromDelay + lagOfStep[(size_t) referenceStepsRead] - 2 >= (double) writtenFrom;
         ++referenceStepsRead)
    {
        const auto j = (size_t) referenceStepsRead;
        reference[j] = linearAt (line, (spliceWritePos - fromDelay) - lagOfStep[j]);
        referenceSquares += (double) reference[j] * reference[j];
    }

    if (usesRows)
        advanceCoarse (line, writtenFrom, budget);
    else if (coarseSumsDone < coarseSums) // only at the splice: such a search never runs ahead
    {
        sumCandidates (line, lowestCandidate, coarseStep, coarseCandidates, coarseCorrelations.data(), coarseEnergies.data());
        coarseSumsDone = coarseSums;
    }

    if (! coarseScored && coarseSumsDone == coarseSums && referenceStepsRead == referenceLength)
        scoreCoarse();

    if (! coarseScored)
        return;

    // The fine candidates are no shorter than the coarse pass's shortest, whose samples are all in.
    if (! fineSummed)
    {
        fineCorrelations.fill (0.0);
        fineEnergies.fill (0.0);
        sumCandidates (line, fineLowest, 1, std::max (fineHighest - fineLowest + 1, 0), fineCorrelations.data(),
                       fineEnergies.data());
        fineSummed = true;
    }
}

void SpliceSearch::advanceCoarse (const Line& line, std::int64_t writtenFrom, std::int64_t budget) noexcept
{
    // Row entry i holds the sample lowestCandidate - 1 + i behind the splice's write position
    // and the step to the one after it.
    const auto firstWritten = (int) std::clamp<std::int64_t> (writtenFrom + 2 - lowestCandidate, 0, rowEntriesFilledFrom);
    fillRows (line, firstWritten, rowEntriesFilledFrom);
    rowEntriesFilledFrom = firstWritten;

    const auto ready = [&] (int group)
    {
        const int done = stepsDoneByGroup[(size_t) group];
        return done < referenceStepsRead
               && lowestCandidate + coarseStep * groupSize * group + lagOfStep[(size_t) done] - 2 >= (double) writtenFrom;
    };

    while (budget > 0)
    {
        // Older candidates' samples come in first; neighbours at the same step take it together.
        int top = (coarseCandidates - 1) / groupSize;
        while (top >= 0 && ! ready (top))
            --top;
        if (top < 0)
            return;

        const int step = stepsDoneByGroup[(size_t) top];
        int bottom = top;
        while (bottom > 0 && stepsDoneByGroup[(size_t) bottom - 1] == step && ready (bottom - 1))
            --bottom;

        const int first = bottom * groupSize;
        const int end = std::min ((top + 1) * groupSize, coarseCandidates);
        sumGroupsStep (first, end, step);

        for (int g = bottom; g <= top; ++g)
            ++stepsDoneByGroup[(size_t) g];
        coarseSumsDone += end - first;
        candidateStepsSummed += end - first;
        budget -= end - first;
    }
}

void SpliceSearch::sumGroupsStep (int firstCandidate, int endCandidate, int step) noexcept
{
    const int newest = spliceWritePos - lowestCandidate;
    const double lag = lagOfStep[(size_t) step];

    for (int first = firstCandidate; first < endCandidate;)
    {
        const double p = (newest - coarseStep * first) - lag;
        const int end = sharedRoundingEnd (p, first, endCandidate, newest, step);
        const int k = floorToInt (p);
        const auto entry = (size_t) (rowStart - k); // the earlier of the two samples it reads
        const auto slot = (entry % coarseStep) * (size_t) rowLength + entry / coarseStep;

        kernel (rowLevels.data() + slot, rowSlopes.data() + slot, p - k, reference[(size_t) step],
                coarseCorrelations.data() + first, coarseEnergies.data() + first, end - first);
        first = end;
    }
}

void SpliceSearch::consider (int candidate, double correlation, double energy) noexcept
{
    const double score = correlation / std::sqrt ((1e-12 + energy) * referenceEnergy);
    if (score > bestScore)
    {
        bestScore = score;
        bestDelay = candidate;
    }
}

void SpliceSearch::scoreCoarse() noexcept
{
    referenceEnergy = 1e-12 + referenceSquares;
    bestDelay = (int) nominalDelay;
    bestScore = -1e18;

    for (int m = 0; m < coarseCandidates; ++m)
        consider (lowestCandidate + m * coarseStep, coarseCorrelations[(size_t) m], coarseEnergies[(size_t) m]);

    coarseWinner = bestDelay;
    fineLowest = std::max (lowestCandidate, coarseWinner - fineRadius);
    fineHighest = std::min (highestCandidate, coarseWinner + fineRadius);
    fineSummed = false;
    coarseScored = true;
}

int SpliceSearch::finish() noexcept
{
    for (int c = fineLowest; c <= fineHighest; ++c)
        if (c != coarseWinner)
            consider (c, fineCorrelations[(size_t) (c - fineLowest)], fineEnergies[(size_t) (c - fineLowest)]);

    return bestDelay;
}

void SpliceSearch::sumCandidates (const Line& line, int first, int spacing, int count, double* correlations,
                                  double* energies) noexcept
{
    // Side by side, so that no candidate's sum waits on the one before; each still adds the
    // reference steps in order. The fine pass leaves out the coarse winner, scored already.
    for (int j = 0; j < referenceLength; ++j)
    {
        const double lag = lagOfStep[(size_t) j];
        const double referenceStep = reference[(size_t) j];

        for (int m = 0; m < count; ++m)
        {
            const int candidate = first + m * spacing;
            if (spacing == 1 && candidate == coarseWinner)
                continue;
            const double x = linearAt (line, (spliceWritePos - candidate) - lag);
            correlations[m] += referenceStep * x;
            energies[m] += x * x;
        }
    }

    const bool winnerAmong = spacing == 1 && first <= coarseWinner && coarseWinner < first + count;
    candidateStepsSummed += (std::int64_t) (count - (winnerAmong ? 1 : 0)) * referenceLength;
}

void SpliceSearch::fillRows (const Line& line, int from, int to) noexcept
{
    // Entry i of the reversed line is the sample i steps behind the newest one any candidate
    // reads; row i % coarseStep holds it at i / coarseStep, with the single-precision step to
    // the sample after it, which is all linear interpolation between the two needs.
    if (from >= to)
        return;

    float sample = line.samples[(rowStart - (to - 1)) & line.mask];

    for (int entry = to - 1; entry >= from; --entry)
    {
        const float later = line.samples[(rowStart - entry + 1) & line.mask];
        const auto slot = (size_t) ((entry % coarseStep) * rowLength + entry / coarseStep);
        rowLevels[slot] = sample;
        rowSlopes[slot] = later - sample;
        sample = later;
    }
}

int SpliceSearch::sharedRoundingEnd (double p, int first, int count, int newest, int step) const noexcept
{
    const double exact = exactWithin[(size_t) step];
    const double lag = lagOfStep[(size_t) step];

    const auto roundsLikeFirst = [&] (int index)
    {
        const double q = (newest - coarseStep * index) - lag;
        return (std::abs (p) < exact && std::abs (q) < exact) || sameOpenBinade (p, q);
    };

    // How far p may fall and keep its rounding: to -exact, or to the edge of its binade.
    double room = 0.0;
    if (std::abs (p) < exact)
        room = p + exact;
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
