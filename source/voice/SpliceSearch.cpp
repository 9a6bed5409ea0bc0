#include "voice/SpliceSearch.h"

#include <algorithm>
#include <cmath>

namespace qel
{

namespace
{
constexpr double nominalOffset = 0.12; // of the window: how far inside its end of the range the tap restarts
constexpr double searchRadius = 0.25;  // of the window: how far from the nominal delay candidates lie
constexpr int candidateMargin = 2;     // samples between the tap's range and the candidates'
constexpr double rowsRatio = 8;        // fastest glide the rows are sized for
constexpr double silenceFloor = 1e-12; // added to each energy, so that silence scores 0
constexpr double noScoreYet = -1e18;
constexpr int lineMargin = 4; // samples a search keeps clear of the line's end beyond its deepest read
} // namespace

SpliceSearch::SpliceSearch()
    : kernel (widestSearchKernel())
{
}

void SpliceSearch::prepare (int windowLength, int minDelay)
{
    this->windowLength = windowLength;
    lowestTapDelay = (int) exact::lowestTapDelay (minDelay);

    // The candidates span at most twice the search radius, half the window (a little to spare).
    const int mostCoarseCandidates = (std::max (windowLength, 0) / 2 + 8) / coarseSpacing + 2;
    coarseCorrelations.assign ((size_t) mostCoarseCandidates, 0.0);
    coarseEnergies.assign ((size_t) mostCoarseCandidates, 0.0);
    groupProgress.assign ((size_t) (mostCoarseCandidates / groupSize + 1), {});
    readsPerPoint = mostCoarseCandidates;
    earlyReads.assign ((size_t) (referenceLength * readsPerPoint), 0.0f);

    // A row holds every candidate's slot plus the deepest lag at the fastest ratio rows serve.
    rowLength = (int) exact::deepestLag (rowsRatio) / coarseSpacing + mostCoarseCandidates + 2;
    rowLevels.assign ((size_t) (coarseSpacing * rowLength), 0.0);
    rowSlopes.assign ((size_t) (coarseSpacing * rowLength), 0.0);

    runningAhead = false;
    splicesSearchedAhead = 0;
    sumsAdded = 0;
}

/*  Every sample a search reads was written at least the shortest candidate delay (or the old
    tap's delay) before its splice. So a search begun early adds each sum as soon as the samples
    it reads are in, no faster than its schedule: no single block carries a whole search. At
    the splice the search checks that the moment, the delay and the ratio are exactly those it
    searched for, finishes what is left and scores; if anything differs (the requested ratio
    changed since), it searches there from the start. */
int SpliceSearch::findSpliceDelay (const Line& line, std::int64_t now, double currentDelay, double currentRatio,
                                   int writePos) noexcept
{
    const bool searchedAhead = runningAhead && spliceSample == now && fromDelay == currentDelay && ratio == currentRatio
                               && spliceWritePos == writePos;
    if (searchedAhead)
        ++splicesSearchedAhead;
    else
        begin (now, currentDelay, currentRatio, writePos);

    addWrittenSums (line, everyDepthWritten, noLimit);
    runningAhead = false;
    const int chosen = finish();
    lastSpliceScore = bestScore;
    return chosen;
}

void SpliceSearch::beginAhead (std::int64_t splice, double oldTapDelay, double spliceRatio, int writePosAtSplice,
                               int lineLength) noexcept
{
    begin (splice, oldTapDelay, spliceRatio, writePosAtSplice);

    const double reach = exact::deepestLag (ratio) + lineMargin; // how far behind a delay its reads go
    runningAhead = usesRows && highestCandidate + reach < lineLength && fromDelay + reach < lineLength;
}

void SpliceSearch::doBlocksShare (const Line& line, std::int64_t now, int blockLength) noexcept
{
    if (! runningAhead)
        return;

    // The samples up to now are in: the newest lies spliceSample - now + 1 samples behind the
    // write head's position at the splice.
    addWrittenSums (line, spliceSample - now + 1, schedule.shareAfterBlock (now, blockLength));
}

double SpliceSearch::nominalDelayFor (double searchRatio) const noexcept
{
    // Going up, the tap drifts towards short delays, so it restarts near the top of the range.
    return searchRatio > 1.0 ? windowLength - nominalOffset * windowLength
                             : lowestTapDelay + nominalOffset * windowLength;
}

void SpliceSearch::begin (std::int64_t splice, double oldTapDelay, double spliceRatio, int writePosAtSplice) noexcept
{
    spliceSample = splice;
    fromDelay = oldTapDelay;
    ratio = spliceRatio;
    nominalDelay = nominalDelayFor (ratio);
    spliceWritePos = writePosAtSplice;

    const double radius = windowLength * searchRadius;
    lowestCandidate = (int) std::max (nominalDelay - radius, (double) (lowestTapDelay + candidateMargin));
    highestCandidate = (int) std::min (nominalDelay + radius, (double) (windowLength - candidateMargin));
    coarseCandidates = lowestCandidate <= highestCandidate ? (highestCandidate - lowestCandidate) / coarseSpacing + 1 : 0;

    for (int j = 0; j < referenceLength; ++j)
    {
        lagOfPoint[(size_t) j] = exact::lagOfPoint (j, ratio);
        exactWithin[(size_t) j] = exact::exactWithin (lagOfPoint[(size_t) j]);
    }

    referencePointsRead = 0;
    referenceSquares = 0.0;

    std::fill_n (coarseCorrelations.begin(), coarseCandidates, 0.0);
    std::fill_n (coarseEnergies.begin(), coarseCandidates, 0.0);
    std::fill (groupProgress.begin(), groupProgress.end(), GroupProgress {});
    schedule.begin (spliceSample, 2 * (std::int64_t) coarseCandidates * referenceLength);

    // The rows reach the oldest sample the coarse pass reads: the last candidate's tap at the
    // deepest lag, one more for rounding and one for the sample after it.
    const double deepestLag = exact::deepestLag (ratio);
    const auto rowSlotsRead = [&]
    {
        return (coarseCandidates - 1) + (2 - exact::floorToInt (-deepestLag)) / coarseSpacing + 1;
    };
    usesRows = coarseCandidates >= 1 && deepestLag >= 0.0 && deepestLag <= exact::deepestLag (rowsRatio)
               && rowSlotsRead() <= rowLength;
    rowEntriesFilledFrom = usesRows ? coarseSpacing * rowSlotsRead() : 0;
    rowStart = spliceWritePos - lowestCandidate + 1;

    coarseScored = false;
    fineSummed = false;
}

/*  Adds every sum whose samples are in: those at least writtenDepth samples behind the
    splice's write position (all of them at the splice), at most budget sums of the coarse pass. */
void SpliceSearch::addWrittenSums (const Line& line, std::int64_t writtenDepth, std::int64_t budget) noexcept
{
    readReference (line, writtenDepth);

    if (usesRows)
        addCoarseSums (line, writtenDepth, budget);
    else if (schedule.left() > 0) // only at the splice: such a search never runs ahead
    {
        sumCandidates (line, lowestCandidate, coarseSpacing, coarseCandidates, coarseCorrelations.data(),
                       coarseEnergies.data());
        schedule.done (schedule.left());
    }

    if (! coarseScored && schedule.left() == 0 && referencePointsRead == referenceLength)
        scoreCoarse();

    if (! coarseScored)
        return;

    // The fine candidates are no shorter than the coarse pass's shortest, whose samples are all in.
    if (! fineSummed)
    {
        sumFine (line);
        fineSummed = true;
    }
}

void SpliceSearch::readReference (const Line& line, std::int64_t writtenDepth) noexcept
{
    for (; referencePointsRead < referenceLength
           && exact::isReadWritten (fromDelay + lagOfPoint[(size_t) referencePointsRead], writtenDepth);
         ++referencePointsRead)
    {
        const auto j = (size_t) referencePointsRead;
        reference[j] = line.readLinear ((spliceWritePos - fromDelay) - lagOfPoint[j]);
        referenceSquares += (double) reference[j] * reference[j];
    }
}

void SpliceSearch::addCoarseSums (const Line& line, std::int64_t writtenDepth, std::int64_t budget) noexcept
{
    // Row entry i holds the sample at depth lowestCandidate - 1 + i and the step to the one after
    // it: from the entry of the shallowest read in, both of its samples are in, as are all deeper.
    const auto firstWritten = (int) std::clamp<std::int64_t> (exact::shallowestReadWritten (writtenDepth) - lowestCandidate, 0,
                                                              rowEntriesFilledFrom);
    fillRows (line, firstWritten, rowEntriesFilledFrom);
    rowEntriesFilledFrom = firstWritten;

    while (budget > 0)
    {
        // Older candidates' samples come in first; neighbours with the same task take it together.
        int top = (coarseCandidates - 1) / groupSize;
        Task task;
        for (; top >= 0; --top)
            if ((task = nextTask (top, groupProgress[(size_t) top], writtenDepth)).sums != Sums::none)
                break;
        if (top < 0)
            return;

        int bottom = top;
        while (bottom > 0 && nextTask (bottom - 1, groupProgress[(size_t) (bottom - 1)], writtenDepth) == task)
            --bottom;

        const int first = bottom * groupSize;
        const int end = std::min ((top + 1) * groupSize, coarseCandidates);
        const auto sumsPerPoint = (std::int64_t) (end - first) * (task.sums == Sums::both ? 2 : 1);

        // The points after it too, up to a kernel call's worth, while the budget lasts and each
        // of the groups would take them next.
        int points = 1;
        while (points < mostPointsPerKernelCall && sumsPerPoint * points < budget
               && groupsTakeNext (bottom, top, task, points, writtenDepth))
            ++points;
        sumPoints (first, end, task, points);

        for (int g = bottom; g <= top; ++g)
            groupProgress[(size_t) g] = after (groupProgress[(size_t) g], task.sums, points);

        const auto sums = sumsPerPoint * points;
        schedule.done (sums);
        sumsAdded += sums;
        budget -= sums;
    }
}

SpliceSearch::GroupProgress SpliceSearch::after (GroupProgress progress, Sums sums, int points) noexcept
{
    progress.energies += sums == Sums::correlations ? 0 : points;
    progress.correlations += sums == Sums::energies ? 0 : points;
    return progress;
}

bool SpliceSearch::groupsTakeNext (int bottom, int top, const Task& task, int done, std::int64_t writtenDepth) const noexcept
{
    const Task following { task.sums, task.point + done };
    for (int g = bottom; g <= top; ++g)
        if (! (nextTask (g, after (groupProgress[(size_t) g], task.sums, done), writtenDepth) == following))
            return false;
    return true;
}

SpliceSearch::Task SpliceSearch::nextTask (int group, const GroupProgress& progress, std::int64_t writtenDepth) const noexcept
{
    if (progress.correlations < progress.energies && progress.correlations < referencePointsRead)
        return { Sums::correlations, progress.correlations };

    // The group's shortest candidate reads the newest samples.
    const int point = progress.energies;
    const bool candidatesIn = point < referenceLength
                              && exact::isReadWritten (lowestCandidate + coarseSpacing * groupSize * group + lagOfPoint[(size_t) point],
                                                       writtenDepth);
    if (! candidatesIn)
        return {};

    const bool referenceIn = progress.correlations == point && point < referencePointsRead;
    return { referenceIn ? Sums::both : Sums::energies, point };
}

void SpliceSearch::sumPoints (int firstIndex, int endIndex, const Task& task, int pointCount) noexcept
{
    std::array<SearchPoint, mostPointsPerKernelCall> points {}; // each read from the stretch's first coarse index
    for (int s = 0; s < pointCount; ++s)
    {
        const auto j = (size_t) (task.point + s);
        points[(size_t) s].reference = reference[j];
        points[(size_t) s].reads = earlyReads.data() + j * (size_t) readsPerPoint + firstIndex;
    }

    if (task.sums == Sums::correlations)
    {
        kernel.correlations (points.data(), pointCount, coarseCorrelations.data() + firstIndex, endIndex - firstIndex);
        return;
    }

    // Each point splits the candidates into runs of one shared rounding; the kernel takes the
    // stretches that lie within one run of every point, and adds the points to each in order.
    const int newestPosition = spliceWritePos - lowestCandidate; // the lowest candidate's, at lag 0
    std::array<int, mostPointsPerKernelCall> runEnds {};
    runEnds.fill (firstIndex);

    for (int first = firstIndex; first < endIndex;)
    {
        int end = endIndex;
        for (int s = 0; s < pointCount; ++s)
        {
            auto& point = points[(size_t) s];
            if (runEnds[(size_t) s] == first)
            {
                const int j = task.point + s;
                const double p = (newestPosition - coarseSpacing * first) - lagOfPoint[(size_t) j];
                const int k = exact::floorToInt (p);
                const auto slot = exact::rowSlot (rowStart - k, coarseSpacing, rowLength); // the earlier of the two samples it reads
                point.level = rowLevels.data() + slot;
                point.slope = rowSlopes.data() + slot;
                point.fraction = p - k;
                runEnds[(size_t) s] = sharedRoundingEnd (p, first, endIndex, newestPosition, j);
            }
            end = std::min (end, runEnds[(size_t) s]);
        }

        if (task.sums == Sums::both)
            kernel.both (points.data(), pointCount, coarseCorrelations.data() + first, coarseEnergies.data() + first,
                         end - first);
        else
            kernel.energies (points.data(), pointCount, coarseEnergies.data() + first, end - first);

        for (int s = 0; s < pointCount; ++s)
        {
            auto& point = points[(size_t) s];
            point.level += end - first;
            point.slope += end - first;
            point.reads += end - first;
        }
        first = end;
    }
}

void SpliceSearch::consider (int candidate, double correlation, double energy) noexcept
{
    const double score = correlation / std::sqrt ((silenceFloor + energy) * referenceEnergy);
    if (score > bestScore)
    {
        bestScore = score;
        bestDelay = candidate;
    }
}

void SpliceSearch::scoreCoarse() noexcept
{
    referenceEnergy = silenceFloor + referenceSquares;
    bestDelay = (int) nominalDelay;
    bestScore = noScoreYet;

    for (int m = 0; m < coarseCandidates; ++m)
        consider (lowestCandidate + m * coarseSpacing, coarseCorrelations[(size_t) m], coarseEnergies[(size_t) m]);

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
    // points in order.
    for (int j = 0; j < referenceLength; ++j)
    {
        const double lag = lagOfPoint[(size_t) j];
        const double referenceRead = reference[(size_t) j];

        for (int m = 0; m < count; ++m)
        {
            const double x = line.readLinear ((spliceWritePos - (first + m * spacing)) - lag);
            correlations[m] += referenceRead * x;
            energies[m] += x * x;
        }
    }

    sumsAdded += 2 * (std::int64_t) count * referenceLength;
}

/*  The fine candidates are neighbours, so at each point they read neighbouring samples: lane l
    the candidate fineHighest - l, l samples later than lane 0. Where the candidates' positions
    share their rounding (as in the coarse pass's rows, nearly always) they share the fraction
    too, and the lanes read side by side from a few samples copied out of the line; elsewhere
    each lane reads on its own. The coarse winner, scored already, and the lanes past the
    lowest candidate are summed and left unused. */
void SpliceSearch::sumFine (const Line& line) noexcept
{
    constexpr int lanes = fineCount + 1;
    std::array<double, lanes> products {};
    std::array<double, lanes> squares {};
    const int count = std::max (fineHighest - fineLowest + 1, 0);

    for (int j = 0; j < referenceLength && count > 0; ++j)
    {
        const double lag = lagOfPoint[(size_t) j];
        const double referenceRead = reference[(size_t) j];
        const double deepestPosition = (spliceWritePos - fineHighest) - lag;
        const double newestPosition = (spliceWritePos - fineLowest) - lag;
        std::array<float, lanes> x {};

        if (exact::roundAlike (deepestPosition, newestPosition, exactWithin[(size_t) j]))
        {
            const int k = exact::floorToInt (deepestPosition);
            const double f = deepestPosition - k;
            // Straight from the line, unless the lanes' samples wrap round its end.
            const float* samples = line.samples + (k & line.mask);
            std::array<float, lanes + 1> unwrapped {};
            if ((k & line.mask) + lanes > line.mask)
            {
                for (int i = 0; i <= lanes; ++i)
                    unwrapped[(size_t) i] = line.sampleAt (k + i);
                samples = unwrapped.data();
            }
            for (size_t l = 0; l < lanes; ++l)
                x[l] = exact::linearReadBetween (samples[l], samples[l + 1], f);
        }
        else
        {
            for (int l = 0; l < count; ++l)
                x[(size_t) l] = line.readLinear ((spliceWritePos - (fineHighest - l)) - lag);
        }

        for (size_t l = 0; l < lanes; ++l)
        {
            products[l] += referenceRead * (double) x[l];
            squares[l] += (double) x[l] * x[l];
        }
    }

    fineCorrelations.fill (0.0);
    fineEnergies.fill (0.0);
    for (int l = 0; l < count; ++l)
    {
        fineCorrelations[(size_t) (fineHighest - l - fineLowest)] = products[(size_t) l];
        fineEnergies[(size_t) (fineHighest - l - fineLowest)] = squares[(size_t) l];
    }

    const bool winnerAmong = fineLowest <= coarseWinner && coarseWinner <= fineHighest;
    sumsAdded += 2 * (std::int64_t) (count - (winnerAmong ? 1 : 0)) * referenceLength;
}

void SpliceSearch::fillRows (const Line& line, int from, int to) noexcept
{
    // Entry i of the reversed line is the sample i samples behind the newest one any candidate
    // reads; row i % coarseSpacing holds it at i / coarseSpacing, with the single-precision step to
    // the sample after it, which is all linear interpolation between the two needs.
    if (from >= to)
        return;

    float sample = line.sampleAt (rowStart - (to - 1));

    for (int entry = to - 1; entry >= from; --entry)
    {
        const float later = line.sampleAt (rowStart - entry + 1);
        const auto slot = exact::rowSlot (entry, coarseSpacing, rowLength);
        rowLevels[slot] = sample;
        rowSlopes[slot] = exact::stepBetween (sample, later);
        sample = later;
    }
}

int SpliceSearch::sharedRoundingEnd (double position, int firstIndex, int endIndex, int newestPosition, int point) const noexcept
{
    const double exactBound = exactWithin[(size_t) point];
    const double lag = lagOfPoint[(size_t) point];

    const auto roundsLikeFirst = [&] (int index)
    { return exact::roundAlike (position, (newestPosition - coarseSpacing * index) - lag, exactBound); };

    // How far the position may fall and keep its rounding: to -exactBound, or to the edge of its binade.
    double room = 0.0;
    if (std::abs (position) < exactBound)
        room = position + exactBound;
    else if (position > 0.0)
        room = position - exact::binadeBottom (position);
    else if (position < 0.0)
        room = position + 2.0 * exact::binadeBottom (-position);

    // The run ends after the last candidate within that room: check the estimate, and the
    // one before it in case the room was a whole number of spacings.
    const int estimate = std::min (firstIndex + 1 + (int) std::min (room / coarseSpacing, (double) endIndex), endIndex);
    for (int end = estimate; end > firstIndex + 1 && end >= estimate - 1; --end)
        if (roundsLikeFirst (end - 1))
            return end;

    return firstIndex + 1;
}

} // namespace qel
