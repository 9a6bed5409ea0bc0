#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace qel
{

/** One harmony voice: a delay-line pitch shifter that splices its read tap by
    cross-correlation when the tap leaves the allowed delay range.
    Used only on the audio thread once prepared; allocates nothing after prepare(). */
class PitchShiftVoice
{
public:
    PitchShiftVoice();

    void prepare (int windowLength, int minDelay);
    void process (const float* input, float* output, int numSamples);
    void resetState();

    int getWindowLength() const noexcept { return windowLength; }
    int getMinDelay() const noexcept { return minDelay; }
    int getBufferSize() const noexcept { return bufferSize; }
    double getDelay() const noexcept { return delay; }
    double getOldDelay() const noexcept { return oldDelay; }
    double getRatio() const noexcept { return ratio; }
    int getCrossfadeLength() const noexcept { return crossfadeLength; }

    /** -1 when no crossfade runs, else the step of the running one (1 to its length). */
    int getCrossfadePosition() const noexcept { return crossfadePos; }
    bool isCrossfading() const noexcept { return crossfadePos >= 1; }

    /** The normalised cross-correlation of the delay the last splice chose. */
    double getLastSpliceScore() const noexcept { return lastSpliceScore; }

    /** Splices whose search was begun in the blocks before them, since prepare(). */
    int getSplicesSearchedAhead() const noexcept { return splicesSearchedAhead; }

    /** Candidate reads the splice searches have summed since prepare(): which block did the work. */
    std::int64_t getSearchWork() const noexcept { return searchWork; }

    /** How the splice search sums its coarse candidates: every kernel gives the same sums, bit
        for bit; the wider ones are faster. */
    enum class SearchKernel
    {
        portable,
        avx2,
        avx512
    };

    /** Switches to the kernel, or returns false and keeps the current one where the processor
        lacks it. A new voice takes the fastest this processor has. */
    bool useSearchKernel (SearchKernel kernel) noexcept;

    /** Set by the harmony engine before each block; the voice glides towards it. */
    double targetRatio = 1.0;

private:
    static constexpr int referenceLength = 220;
    static constexpr int fineCount = 7;

    /** Where the read tap is and how it moves: all that decides when the next splice comes. */
    struct TapMotion
    {
        double ratio = 1.0;
        double delay = 0.0;
        int crossfadePos = -1;
        int crossfadeLength = 0;
    };

    /** One splice search, possibly begun before its splice is due. Every sum runs over the
        reference steps in order for each candidate, whenever it is computed. */
    struct Search
    {
        bool active = false;
        std::int64_t spliceAt = 0;
        double fromDelay = 0.0;
        double ratio = 1.0;
        double nominal = 0.0;
        int writePosAt = 0;
        int lo = 0, hi = -1;
        int coarseCount = 0;
        bool rows = false;
        int rowsFilledFrom = 0;
        int rowsTop = 0;

        std::array<float, referenceLength> reference {};
        std::array<double, referenceLength> lag {};
        std::array<double, referenceLength> exactBelow {}; // w - lag is exact for any whole w closer to lag than this
        int referenceDone = 0;
        double referenceSum = 0.0;

        std::int64_t plannedAt = 0;
        std::int64_t coarseUnits = 0;
        std::int64_t coarseDone = 0;

        bool scored = false;
        double referenceEnergy = 0.0;
        int coarseWinner = 0;
        int best = 0;
        double bestScore = 0.0;
        int fineLo = 0, fineHi = -1;
        int fineDone = 0;
        std::array<double, fineCount> fineCorrelations {};
        std::array<double, fineCount> fineEnergies {};
    };

    float processSample (float input);
    void startSplice (double step);
    float readCubic (double delayInSamples) const noexcept;
    float readLinear (double position) const noexcept;

    static bool moveTap (TapMotion& motion, double target, int minDelay, int windowLength) noexcept;
    bool playTapAhead (std::int64_t limit) noexcept;
    void lookAhead (int numSamples) noexcept;
    void beginSearch (std::int64_t spliceAt, double fromDelay, double searchRatio, int writePosAt) noexcept;
    void advanceSearch (std::int64_t writtenFrom, std::int64_t budget) noexcept;
    void advanceCoarse (std::int64_t writtenFrom, std::int64_t budget) noexcept;
    void stepGroup (int groupFirst, int groupEnd, int j) noexcept;
    void scoreCoarse() noexcept;
    void consider (int candidate, double correlation, double energy) noexcept;
    int finishSearch() noexcept;
    double nominalDelayFor (double searchRatio) const noexcept;
    int findSpliceDelay (double currentDelay);
    void sumCandidate (int candidate, double& correlation, double& energy) const noexcept;
    void fillSearchRows (int from, int to) noexcept;
    int sharedRoundingEnd (double p, int first, int count, int newest, int j) const noexcept;

    int windowLength = 0;
    int minDelay = 0;
    int bufferSize = 1;
    int mask = 0;
    std::vector<float> buffer;
    int writePos = 0;
    double delay = 0.0;
    double oldDelay = 0.0;
    int crossfadePos = -1;
    int crossfadeLength = 0;
    double ratio = 1.0;

    // Samples taken in since the last reset: the clock a search begun early is kept to.
    std::int64_t samplesDone = 0;

    // The tap's motion played ahead of the real one until it reaches the next splice, valid
    // while the requested ratio stays what it was when the look-ahead began.
    TapMotion ahead;
    std::int64_t aheadAt = 0;
    double aheadTarget = 1.0;
    bool aheadValid = false;
    bool aheadFound = false;

    Search search;

    // The coarse pass's inner loop, in the widest build this processor runs (useSearchKernel).
    void (*accumulate) (const double*, const double*, double, double, double*, double*, int) noexcept = nullptr;
    int splicesSearchedAhead = 0;
    std::int64_t searchWork = 0;
    double lastSpliceScore = 0.0;

    // The splice search's copy of the delay line, reversed in time and decimated by the
    // coarse step into four rows, so a group of coarse candidates reads side by side.
    std::vector<double> searchLevels;
    std::vector<double> searchSlopes;
    int searchRowLength = 0;
    std::vector<double> searchCorrelations;
    std::vector<double> searchEnergies;
    std::vector<int> groupDone; // reference steps summed so far by each group of coarse candidates
};

} // namespace qel
