#pragma once

#include "processor/SearchKernels.h"

#include <array>
#include <cstdint>
#include <vector>

namespace qel
{

/** Where a pitch-shift voice's tap jumps to when it leaves its range: the whole-sample delay
    whose last 220 reads best match, by normalised cross-correlation, the 220 the old tap read,
    coarsely every fourth delay and then finely around the best.

    A search may begin in the blocks before its splice, once the voice has played its tap's
    motion ahead and knows when the splice comes and from where; it then does its sums on a
    schedule spread evenly over those blocks. At the splice it finishes, or, when it was begun
    for another moment, delay or ratio, searches there whole. Allocates nothing after prepare(). */
class SpliceSearch
{
public:
    /** The voice's delay line as the search reads it: position i is samples[i & mask]. */
    struct Line
    {
        const float* samples;
        int mask;
    };

    SpliceSearch();

    /** Sizes the search for a tap that stays between lowestTapDelay and windowLength. */
    void prepare (int windowLength, int lowestTapDelay);

    /** Begins the search for the splice the voice foresees at sample spliceSample of its clock,
        from the old tap at fromDelay, at that ratio, with the write head then at spliceWritePos.
        It runs ahead only while every sample it reads stays in the line until the splice. */
    void beginAhead (std::int64_t now, std::int64_t spliceSample, double fromDelay, double ratio, int spliceWritePos,
                     int lineLength) noexcept;

    /** Does the sums due by sample now, if a search runs ahead. */
    void advanceOnSchedule (const Line& line, std::int64_t now) noexcept;

    /** The delay to splice to at sample now: finishes the search run ahead for exactly this
        splice, or else searches here whole. */
    int chooseDelay (const Line& line, std::int64_t now, double fromDelay, double ratio, int writePos) noexcept;

    /** Forgets the search run ahead: the request changed, or its splice never came. */
    void drop() noexcept { runningAhead = false; }

    /** The sample of the splice last searched for. */
    std::int64_t foreseenSplice() const noexcept { return spliceSample; }

private:
    friend struct PitchShiftVoiceProbe;

    static constexpr int referenceLength = 220;
    static constexpr int fineCount = 7;

    void begin (std::int64_t now, std::int64_t spliceSample, double fromDelay, double ratio, int spliceWritePos) noexcept;
    void advance (const Line& line, std::int64_t writtenFrom, std::int64_t budget) noexcept;
    void advanceCoarse (const Line& line, std::int64_t writtenFrom, std::int64_t budget) noexcept;
    void sumGroupsStep (int firstCandidate, int endCandidate, int step) noexcept;
    void scoreCoarse() noexcept;
    void consider (int candidate, double correlation, double energy) noexcept;
    int finish() noexcept;
    double nominalDelayFor (double searchRatio) const noexcept;
    void sumCandidates (const Line& line, int first, int spacing, int count, double* correlations, double* energies) noexcept;
    void fillRows (const Line& line, int from, int to) noexcept;
    int sharedRoundingEnd (double p, int first, int count, int newest, int step) const noexcept;

    int windowLength = 0;
    int lowestTapDelay = 0;
    SearchKernel kernel = nullptr; // the coarse pass's inner loop, the widest this processor runs

    // What the search is for.
    bool runningAhead = false;     // begun before its splice, and still valid
    std::int64_t spliceSample = 0; // on the voice's sample clock
    double fromDelay = 0.0;        // the old tap's delay at the splice
    double ratio = 1.0;
    double nominalDelay = 0.0;
    int spliceWritePos = 0; // the write head's position in the line at the splice

    // The candidates: every whole delay from lowestCandidate to highestCandidate, the coarse
    // ones every coarseStep from lowestCandidate, the fine ones around the coarse winner.
    int lowestCandidate = 0;
    int highestCandidate = -1;
    int coarseCandidates = 0;

    // The reference: what the old tap read at each of the 220 steps before the splice, step j
    // lagOfStep[j] samples behind it at the searched ratio.
    std::array<float, referenceLength> reference {};
    std::array<double, referenceLength> lagOfStep {};
    std::array<double, referenceLength> exactWithin {}; // w - lagOfStep[j] is exact for any whole w closer to it than this
    int referenceStepsRead = 0;
    double referenceSquares = 0.0;

    // The coarse pass's schedule: coarseSums candidate-steps in all, spread evenly from the
    // sample the search began at to its splice.
    std::int64_t startedAt = 0;
    std::int64_t coarseSums = 0;
    std::int64_t coarseSumsDone = 0;

    // The coarse pass reads the line through rows: a copy reversed in time and split by the
    // coarse step into coarseStep rows, so neighbouring coarse candidates read side by side.
    // Without rows (a ratio too fast for them) the search runs only at its splice.
    bool usesRows = false;
    int rowStart = 0;             // the line position of row entry 0; entry i lies i samples before it
    int rowEntriesFilledFrom = 0; // entries from here to the oldest the pass reads are filled in
    int rowLength = 0;
    std::vector<double> rowLevels; // entry i at row i % coarseStep, slot i / coarseStep
    std::vector<double> rowSlopes; // the step from each entry to the sample after it

    // Coarse candidates' sums, carried on in groups of neighbours.
    std::vector<double> coarseCorrelations;
    std::vector<double> coarseEnergies;
    std::vector<int> stepsDoneByGroup;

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

    // Since prepare(): what the search has done, and where.
    int splicesSearchedAhead = 0;
    std::int64_t candidateStepsSummed = 0;
    double lastSpliceScore = 0.0;
};

} // namespace qel
