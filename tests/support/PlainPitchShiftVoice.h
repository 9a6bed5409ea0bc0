#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <vector>

namespace qel
{

/** The pitch-shift voice rendered plainly, sample by sample, with the straightforward splice
    search inside each splice's own sample: what the voice must sound like, however it arranges
    its work, and what its speed is measured against. Not shipped. */
class PlainPitchShiftVoice
{
public:
    void prepare (int windowLength, int minDelay);
    void process (const float* input, float* output, int numSamples);
    void resetState();

    /** Set before each block; the voice glides towards it. */
    double targetRatio = 1.0;

    int splices() const noexcept { return spliceCount; }
    int lastSpliceDelay() const noexcept { return lastDelay; }
    double lastSpliceScore() const noexcept { return lastScore; }

    // Its arithmetic, each step as its processing takes it, for the tests of the voice's
    // exact-result rules (voice/ExactRules.h) against it.
    static double glided (double ratio, double targetRatio) noexcept { return ratio + (targetRatio - ratio) * 0.005; }
    static int lowestTap (int minDelay) noexcept { return minDelay + 4; }
    static double heldBehindWriteHead (double delay) noexcept { return std::max (delay, 4.0); }
    static double lagOf (int point, double ratio) noexcept { return (219 - point) * ratio; }
    static int floorOf (double position) noexcept { return (int) std::floor (position); }

    static float linearBetween (float a, float b, double fraction) noexcept
    {
        const float difference = b - a;
        return (float) (a + difference * fraction);
    }

private:
    float processSample (float input);
    float stored (int index) const noexcept { return buffer[(std::size_t) (index & (bufferSize - 1))]; }
    float linearAt (double position) const noexcept;
    float cubicAt (double tapDelay) const noexcept;
    using Reference = std::array<float, 220>;

    double score (const Reference& reference, double referenceEnergy, int candidate) const noexcept;
    int chooseDelay (double currentDelay);

    int windowLength = 0;
    int minDelay = 0;
    int bufferSize = 1;
    std::vector<float> buffer = std::vector<float> (1, 0.0f);
    int writePos = 0;
    double delay = 0.0;
    double oldDelay = 0.0;
    int crossfadePos = -1;
    int crossfadeLength = 0;
    double ratio = 1.0;

    int spliceCount = 0;
    int lastDelay = 0;
    double lastScore = 0.0;
};

} // namespace qel
