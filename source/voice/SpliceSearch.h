#pragma once

#include "voice/DelayLine.h"
#include "voice/ExactRules.h"
#include "voice/SearchKernels.h"
#include "voice/SpliceSchedule.h"

#include <array>
#include <cstdint>
#include <limits>
#include <vector>

namespace qel
{

/** Where a pitch-shift voice's tap jumps to when it leaves its range: the whole-sample delay
    whose last referenceLength reads best match, by normalised cross-correlation, the
    referenceLength the old tap read (the reference), coarsely every coarseSpacing-th delay and
    then finely around the best. Each score is the plain search's, bit for bit.

    Words used here: a *candidate* is a whole delay the tap may jump to, and coarse *index* m
    the coarse candidate lowestCandidate + m * coarseSpacing; a *point* j is one of the
    reference's referenceLength reads, lagOfPoint[j] samples of input behind the newest; a
    *depth* is a distance in samples behind the write head's position at the splice, a
    *position* a place in the line; a *sum* is one addition to a candidate's energy or to its
    correlation.

    A search may begin in the blocks before its splice, once the voice has played its tap's
    motion ahead and knows when the splice comes and from where. It then adds each point to a
    candidate's energy as soon as the samples that candidate reads there are in, and to its
    correlation once the reference's sample is in too, as much as its schedule gives each
    block. A tap shifting up reads its reference from the newest samples, so its correlations
    come late; its energies, which make half the sums, are done early, each read kept for its
    correlation. SpliceSchedule shares out the coarse pass's sums left over the samples left;
    the rest is outside its count: the rows and the reference are read as their samples come
    in, and the fine pass, a few candidates, runs whole once the coarse pass is scored. At the
    splice the search finishes, or, when it was begun for another moment, delay or ratio,
    searches there whole. Allocates nothing after prepare(). */
class SpliceSearch
{
public:
    using Line = DelayLine::View;

    SpliceSearch();

    /** Sizes the search for a voice prepared with these sizes (PitchShiftVoice::prepare): taps
        between exact::lowestTapDelay (minDelay) and windowLength samples of delay. */
    void prepare (int windowLength, int minDelay);

    /** Begins the search for the splice the voice foresees at sample splice of its clock, from
        the old tap at oldTapDelay samples, at spliceRatio, with the write head then at
        writePosAtSplice. It runs ahead only while every sample it reads stays in the line (of
        lineLength samples) until the splice. */
    void beginAhead (std::int64_t splice, double oldTapDelay, double spliceRatio, int writePosAtSplice, int lineLength) noexcept;

    /** After a block of blockLength samples ending at sample now: does that block's share of the
        sums, if a search runs ahead. */
    void doBlocksShare (const Line& line, std::int64_t now, int blockLength) noexcept;

    /** The delay to splice to at sample now, from the old tap at currentDelay, at currentRatio,
        with the write head at writePos: finishes the search run ahead for exactly this splice,
        or else searches here whole. */
    int findSpliceDelay (const Line& line, std::int64_t now, double currentDelay, double currentRatio, int writePos) noexcept;

    /** Forgets the search run ahead: the request changed, or its splice never came. */
    void drop() noexcept { runningAhead = false; }

    /** The sample of the splice last searched for, ahead of it or whole in it. */
    std::int64_t lastSearchedSplice() const noexcept { return spliceSample; }

private:
    friend struct PitchShiftVoiceProbe;

    static constexpr int referenceLength = exact::referenceLength; // points
    static constexpr int coarseSpacing = 4;                        // samples between coarse candidates
    static constexpr int fineRadius = 3;                           // fine candidates each side of the coarse winner
    static_assert (fineRadius >= coarseSpacing - 1, "the fine pass covers every delay between the coarse winner and its neighbours");
    static constexpr int fineCount = 2 * fineRadius + 1;
    static constexpr int groupSize = 64; // coarse candidates whose sums an early search carries on together

    // At the splice every sample is in: no depth is too new to read, and nothing is left for later.
    static constexpr std::int64_t everyDepthWritten = std::numeric_limits<std::int64_t>::min() / 4;
    static constexpr std::int64_t noLimit = std::numeric_limits<std::int64_t>::max();

    /** Which sums of one point a run of groups adds. */
    enum class Sums
    {
        none,
        energies,     // the candidates' samples are in, the reference's not yet
        correlations, // catching up, from the kept reads, on points whose energies were added early
        both
    };

    struct Task
    {
        Sums sums = Sums::none;
        int point = 0;
        bool operator== (const Task& other) const noexcept { return sums == other.sums && point == other.point; }
    };

    /** How far a group of neighbouring coarse candidates has come: points added to its energies
        and to its correlations, in order; the correlations never ahead of the energies. */
    struct GroupProgress
    {
        int energies = 0;
        int correlations = 0;
    };

    void begin (std::int64_t splice, double oldTapDelay, double spliceRatio, int writePosAtSplice) noexcept;
    void addWrittenSums (const Line& line, std::int64_t writtenDepth, std::int64_t budget) noexcept;
    void readReference (const Line& line, std::int64_t writtenDepth) noexcept;
    void addCoarseSums (const Line& line, std::int64_t writtenDepth, std::int64_t budget) noexcept;
    Task nextTask (int group, const GroupProgress& progress, std::int64_t writtenDepth) const noexcept;
    static GroupProgress after (GroupProgress progress, Sums sums, int points) noexcept;
    bool groupsTakeNext (int bottom, int top, const Task& task, int done, std::int64_t writtenDepth) const noexcept;
    void sumPoints (int firstIndex, int endIndex, const Task& task, int pointCount) noexcept;
    void scoreCoarse() noexcept;
    void consider (int candidate, double correlation, double energy) noexcept;
    int finish() noexcept;
    double nominalDelayFor (double searchRatio) const noexcept;
    void sumCandidates (const Line& line, int first, int spacing, int count, double* correlations, double* energies) noexcept;
    void sumFine (const Line& line) noexcept;
    void fillRows (const Line& line, int from, int to) noexcept;
    int sharedRoundingEnd (double position, int firstIndex, int endIndex, int newestPosition, int point) const noexcept;

    int windowLength = 0;   // the longest tap delay, in samples
    int lowestTapDelay = 0; // the shortest tap delay, in samples
    SearchKernel kernel;    // the coarse pass's inner loops, the widest this processor runs

    // What the search is for.
    bool runningAhead = false;     // begun before its splice, and still valid
    std::int64_t spliceSample = 0; // on the voice's sample clock
    double fromDelay = 0.0;        // the old tap's delay at the splice, in samples
    double ratio = 1.0;
    double nominalDelay = 0.0;
    int spliceWritePos = 0; // the write head's position in the line at the splice

    // The candidates: every whole delay from lowestCandidate to highestCandidate, the coarse
    // ones every coarseSpacing from lowestCandidate, the fine ones around the coarse winner.
    int lowestCandidate = 0;
    int highestCandidate = -1;
    int coarseCandidates = 0;

    // The reference: what the old tap read at each point, point j lagOfPoint[j] samples of input
    // behind the newest at the searched ratio.
    std::array<float, referenceLength> reference {};
    std::array<double, referenceLength> lagOfPoint {};
    std::array<double, referenceLength> exactWithin {}; // exact::exactWithin (lagOfPoint[j])
    int referencePointsRead = 0;
    double referenceSquares = 0.0;

    // The coarse pass's sums, energies and correlations each a sum, shared out over the blocks.
    SpliceSchedule schedule;

    /*  The coarse pass reads the line through rows: a copy reversed in time and split by the
        coarse spacing into coarseSpacing rows, so that neighbouring coarse candidates read side
        by side. Entry i is the sample lowestCandidate - 1 + i behind the splice's write
        position; it sits in row i % coarseSpacing at slot i / coarseSpacing (exact::rowSlot),
        beside the single-precision step from it to the sample after it.

        Why every sum is the plain search's: at point j candidate c reads at
        (spliceWritePos - c) - lagOfPoint[j]. Rounding that difference to double only rounds the
        lag to the spacing of the result's binade: the whole number spliceWritePos - c takes no
        part in it. So candidates whose positions round alike (exact::roundAlike) share one
        whole-sample offset and one fraction, bit for bit, and read side by side from the rows
        (sharedRoundingEnd finds where that stops). Each of a candidate's two sums adds the same
        values in the same order as reading it on its own: the energies added early and the
        correlations added late each keep the points' order. Without rows (a ratio too fast for
        them) the search runs only at its splice. */
    bool usesRows = false;
    int rowStart = 0;             // the line position of row entry 0; entry i lies i samples before it
    int rowEntriesFilledFrom = 0; // entries from here to the oldest the pass reads are filled in
    int rowLength = 0;
    std::vector<double> rowLevels;
    std::vector<double> rowSlopes;

    // Coarse candidates' sums, carried on in groups of neighbours.
    std::vector<double> coarseCorrelations;
    std::vector<double> coarseEnergies;
    std::vector<GroupProgress> groupProgress;

    // The reads an energy added before its reference point was in, kept for the correlation:
    // point j's at j * readsPerPoint, one per coarse candidate.
    std::vector<float> earlyReads;
    int readsPerPoint = 0;

    // Scoring.
    bool coarseScored = false;
    double referenceEnergy = 0.0;
    int coarseWinner = 0;
    int bestDelay = 0;
    double bestScore = 0.0;
    int fineLowest = 0;
    int fineHighest = -1;
    bool fineSummed = false;
    std::array<double, fineCount> fineCorrelations {};
    std::array<double, fineCount> fineEnergies {};

    // Since prepare(), for tests: what the search has done, and where.
    std::int64_t splicesSearchedAhead = 0;
    std::int64_t sumsAdded = 0;
    double lastSpliceScore = 0.0;
};

} // namespace qel
