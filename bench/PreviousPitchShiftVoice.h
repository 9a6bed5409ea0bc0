#pragma once

#include <vector>

namespace qel::bench
{

/** The harmony voice as it was while every splice ran its whole search in the splice's own
    sample: kept unchanged so that the benchmarks measure it beside the voice in one run. */
class PreviousPitchShiftVoice
{
public:
    PreviousPitchShiftVoice();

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

    /** Set by the harmony engine before each block; the voice glides towards it. */
    double targetRatio = 1.0;

private:
    struct Reference;

    float processSample (float input);
    void startSplice (double step);
    float readCubic (double delayInSamples) const noexcept;
    float readLinear (double position) const noexcept;

    int findSpliceDelay (double currentDelay, double nominalDelay);
    void sumCandidate (int candidate, const Reference& reference, double& correlation, double& energy) const noexcept;
    bool fillSearchRows (int lo, int coarseCount) noexcept;
    void sumCoarseCandidates (int lo, int coarseCount, const Reference& reference) noexcept;
    static int sharedRoundingEnd (double p, int first, int count, int newest, const Reference& reference, int j) noexcept;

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

    // The splice search's copy of the delay line, reversed in time and decimated by the
    // coarse step into four rows, so a group of coarse candidates reads side by side.
    std::vector<double> searchLevels;
    std::vector<double> searchSlopes;
    int searchRowLength = 0;
    int searchRowsTop = 0;
    std::vector<double> searchCorrelations;
    std::vector<double> searchEnergies;
};

} // namespace qel::bench
