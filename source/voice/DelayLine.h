#pragma once

#include "voice/ExactRules.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace qel
{

/** A voice's circular delay line: the input is written at writePos and read back through taps
    some delay (in samples, fractional) behind it. Its length is a power of two, so that every
    index wraps by a bitwise AND with mask, negative ones too. Allocates only in prepare(). */
class DelayLine
{
public:
    /** The line as the splice search reads it: position i is samples[i & mask]. */
    struct View
    {
        const float* samples;
        int mask;

        float sampleAt (int position) const noexcept { return samples[position & mask]; }

        /** Linear interpolation at a fractional position (exact::linearReadBetween). */
        float readLinear (double position) const noexcept
        {
            const int k = exact::floorToInt (position);
            return exact::linearReadBetween (sampleAt (k), sampleAt (k + 1), position - k);
        }
    };

    /** Holds lengthInWindows longest delays: the taps, the old tap's crossfade and the deepest
        read a splice search makes all fit, with room for a search begun ahead. */
    static constexpr int lengthInWindows = 4;

    /** Sizes the line for taps up to windowLength samples: bufferSize is the smallest power of
        two not below lengthInWindows x windowLength (1 if that is 1 or less). Clears it. */
    void prepare (int windowLength)
    {
        bufferSize = 1;
        while (bufferSize < lengthInWindows * windowLength)
            bufferSize *= 2;
        mask = bufferSize - 1;
        buffer.assign ((size_t) bufferSize, 0.0f);
        writePos = 0;
    }

    /** Silence throughout, the write head back at 0. */
    void clear() noexcept
    {
        std::fill (buffer.begin(), buffer.end(), 0.0f);
        writePos = 0;
    }

    void write (float sample) noexcept { buffer[(size_t) writePos] = sample; }
    void moveWriteHead() noexcept { writePos = (writePos + 1) & mask; }

    /** The tap delaySamples behind the write head, by four-point Catmull-Rom interpolation,
        computed in double and rounded to single precision. A whole delay returns the stored
        sample unchanged. */
    float readCubic (double delaySamples) const noexcept
    {
        const double p = writePos - delaySamples;
        const int k = exact::floorToInt (p);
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

    View view() const noexcept { return { buffer.data(), mask }; }
    int length() const noexcept { return bufferSize; }
    int writePosition() const noexcept { return writePos; }

    /** Where the write head will be that many samples from now. */
    int writePosAfter (std::int64_t samples) const noexcept { return (int) ((writePos + samples) & mask); }

private:
    int bufferSize = 1;
    int mask = 0;
    std::vector<float> buffer = std::vector<float> (1, 0.0f);
    int writePos = 0; // where the next input sample goes
};

} // namespace qel
