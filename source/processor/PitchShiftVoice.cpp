#include "processor/PitchShiftVoice.h"

#include <algorithm>
#include <cmath>

namespace qel
{

namespace
{
constexpr double glideCoefficient = 0.005;
constexpr int lowerBoundMargin = 4;
constexpr int minimumTapDelay = 4;
constexpr int shortestOctaveCrossfade = 16;
constexpr int lookAheadSpeed = 8; // samples of tap motion played ahead per sample taken in

/** floor() for delay-line positions, which always fit an int. */
inline int floorToInt (double x) noexcept
{
    const auto truncated = (int) x;
    return truncated > x ? truncated - 1 : truncated;
}
} // namespace

PitchShiftVoice::PitchShiftVoice()
{
    prepare (0, 0);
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
    search.prepare (windowLength, minDelay + lowerBoundMargin);

    ratio = targetRatio = 1.0;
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
    lastRequest = targetRatio;
    lastRequestChanged = false;
    dropLookAhead();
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
        dropLookAhead();

    // While the requests change block after block (an automation lane, a knob being turned),
    // a look-ahead would be dropped in the next block before its search could be used.
    const bool requestChanged = targetRatio != lastRequest;
    const bool requestsKeepChanging = requestChanged && lastRequestChanged;
    lastRequest = targetRatio;
    lastRequestChanged = requestChanged;

    for (int i = 0; i < numSamples; ++i)
        output[i] = processSample (input[i]);

    if (! requestsKeepChanging)
        lookAhead (numSamples);
}

void PitchShiftVoice::startSplice (double step)
{
    oldDelay = delay;
    aheadValid = false;
    delay = search.chooseDelay (line(), samplesDone, oldDelay, ratio, writePos);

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
/*  Every sample a splice's search reads was written well before the splice. So once the
    tap's motion, played ahead, shows when the next splice comes and from where, its search
    begins and is spread over the blocks before the splice: four voices splicing in one
    block do not each search whole there. */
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
    if (aheadValid && aheadFound && samplesDone > search.foreseenSplice())
        dropLookAhead(); // the splice it foresaw never came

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
        search.beginAhead (aheadAt, ahead.delay, ahead.ratio, (int) ((writePos + (aheadAt - samplesDone)) & mask),
                           bufferSize);
    }

    search.advanceOnSchedule (line(), samplesDone, numSamples);
}

void PitchShiftVoice::dropLookAhead() noexcept
{
    search.drop();
    aheadValid = false;
}

} // namespace qel
