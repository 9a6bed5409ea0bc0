#pragma once

#include "processor/SpliceSearch.h"

#include <cstdint>
#include <vector>

namespace qel
{

/** One harmony voice: a delay-line pitch shifter that splices its read tap, by
    cross-correlation, when the tap leaves the allowed delay range, and crossfades from the
    old tap to the new one. Used only on the audio thread once prepared; allocates nothing
    after prepare(). */
class PitchShiftVoice
{
public:
    PitchShiftVoice();

    void prepare (int windowLength, int minDelay);
    void process (const float* input, float* output, int numSamples);
    void resetState();

    /** Set by the harmony engine before each block; the voice glides towards it. */
    double targetRatio = 1.0;

private:
    friend struct PitchShiftVoiceProbe;

    /** Where the read tap is and how it moves: all that decides when the next splice comes. */
    struct TapMotion
    {
        double ratio = 1.0;
        double delay = 0.0;
        int crossfadePos = -1;
        int crossfadeLength = 0;
    };

    float processSample (float input);
    void startSplice (double step);
    float readCubic (double delayInSamples) const noexcept;
    SpliceSearch::Line line() const noexcept { return { buffer.data(), mask }; }

    static bool moveTap (TapMotion& motion, double target, int minDelay, int windowLength) noexcept;
    bool playTapAhead (std::int64_t limit) noexcept;
    void lookAhead (int numSamples) noexcept;
    void dropLookAhead() noexcept;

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

    // The request of the block before, and whether it was new then.
    double lastRequest = 1.0;
    bool lastRequestChanged = false;

    SpliceSearch search;
};

} // namespace qel
