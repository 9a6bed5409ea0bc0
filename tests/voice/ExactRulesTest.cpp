#include "voice/ExactRules.h"
#include "support/PlainPitchShiftVoice.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

// Each rule the voice and its search share, held to the plain voice's own arithmetic over
// random values, bit for bit: the voice is that voice's sample for sample only while they agree.

namespace
{
using Plain = qel::PlainPitchShiftVoice;
namespace exact = qel::exact;

// Ratios as the glide passes through them, from below two octaves down to above two up.
double randomRatio (std::mt19937& random)
{
    return std::exp2 (std::uniform_real_distribution<double> (-2.1, 2.1) (random));
}

/** The plain voice's linear read of a line of mask + 1 samples, as its own linearAt() takes it. */
float plainRead (const float* samples, int mask, double position)
{
    const int k = Plain::floorOf (position);
    return Plain::linearBetween (samples[k & mask], samples[(k + 1) & mask], position - k);
}

std::vector<float> randomLine (std::mt19937& random, int length)
{
    std::uniform_real_distribution<float> levels (-1.0f, 1.0f);
    std::vector<float> line ((size_t) length);
    for (auto& sample : line)
        sample = levels (random);
    return line;
}
} // namespace

TEST (ExactRules, TheGlideStepTheClampAndTheLowestTapAreThePlainVoices)
{
    std::mt19937 random (1);
    std::uniform_real_distribution<double> delays (-50.0, 50.0);

    for (int i = 0; i < 100000; ++i)
    {
        const double ratio = randomRatio (random), target = randomRatio (random), delay = delays (random);
        ASSERT_EQ (exact::glided (ratio, target), Plain::glided (ratio, target)) << ratio << " towards " << target;
        ASSERT_EQ (exact::heldBehindWriteHead (delay), Plain::heldBehindWriteHead (delay)) << delay;
    }
    for (const int minDelay : { 0, 1, 264, 288, 576 })
        EXPECT_EQ (exact::lowestTapDelay (minDelay), (double) Plain::lowestTap (minDelay));
}

TEST (ExactRules, EveryPointsLagAndTheDeepestAreThePlainVoices)
{
    std::mt19937 random (2);
    for (int i = 0; i < 1000; ++i)
    {
        const double ratio = randomRatio (random);
        for (int j = 0; j < exact::referenceLength; ++j)
            ASSERT_EQ (exact::lagOfPoint (j, ratio), Plain::lagOf (j, ratio)) << j << " at " << ratio;
        ASSERT_EQ (exact::deepestLag (ratio), Plain::lagOf (0, ratio));
    }
}

TEST (ExactRules, TheLinearReadIsThePlainVoicesAnywhereInTheLine)
{
    std::mt19937 random (3);
    const auto line = randomLine (random, 1024);
    std::uniform_real_distribution<double> positions (-3000.0, 3000.0);

    for (int i = 0; i < 100000; ++i)
    {
        // Whole positions too, where floor() and the truncation differ for negatives.
        const double position = i % 4 == 0 ? std::round (positions (random)) : positions (random);
        const int k = exact::floorToInt (position);
        ASSERT_EQ (k, Plain::floorOf (position)) << position;
        ASSERT_EQ (exact::linearReadBetween (line[(size_t) (k & 1023)], line[(size_t) ((k + 1) & 1023)], position - k),
                   plainRead (line.data(), 1023, position))
            << position;
    }

    // Random reads nearly always round to the same single-precision value whatever the order of
    // the sums; reads that land next to a halfway point between two such values do not. Read
    // between positions 0 and 1, where the position is the fraction to the last bit.
    std::uniform_int_distribution<int> entries (0, 1022);
    std::uniform_real_distribution<double> between (0.0, 1.0);
    for (int i = 0; i < 100000; ++i)
    {
        const int k = entries (random);
        const float pair[] = { line[(size_t) k], line[(size_t) k + 1] };
        const auto near = (float) (pair[0] + (pair[1] - pair[0]) * between (random));
        const double halfway = near + 0.5 * ((double) std::nextafter (near, 2.0f) - near);
        const double fraction = std::nextafter ((halfway - pair[0]) / (double) (pair[1] - pair[0]), i % 2 == 0 ? 0.0 : 1.0);
        if (! (fraction > 0.0 && fraction < 1.0))
            continue;
        ASSERT_EQ (exact::linearReadBetween (pair[0], pair[1], fraction), plainRead (pair, 1, fraction))
            << pair[0] << " to " << pair[1] << " at " << fraction;
    }
}

TEST (ExactRules, ReadsThatRoundAlikeShareTheirFractionAndReadFromRowsAsThePlainVoiceReads)
{
    // The coarse pass's rows: a line copied reversed, entry i the sample i before rowStart with
    // the step to the one after it, split by the spacing. A candidate read at a position that
    // rounds like the first candidate's reads its row entry with the first's fraction, and must
    // get what the plain voice reads at its own position.
    constexpr int mask = 8191, spacing = 4, candidates = 240, rowLength = 800;
    std::mt19937 random (4);
    const auto line = randomLine (random, mask + 1);
    std::uniform_int_distribution<int> writePositions (0, mask), lowestCandidates (270, 1300);
    std::uniform_int_distribution<int> points (0, exact::referenceLength - 1);
    int alike = 0, unlike = 0;

    for (int i = 0; i < 2000; ++i)
    {
        const int writePos = writePositions (random), lowest = lowestCandidates (random);
        const int point = points (random);
        const double ratio = randomRatio (random);
        const double lag = exact::lagOfPoint (point, ratio);
        const int rowStart = writePos - lowest + 1;

        std::vector<double> levels ((size_t) (spacing * rowLength)), steps ((size_t) (spacing * rowLength));
        std::vector<bool> filled ((size_t) (spacing * rowLength));
        for (int entry = 0; entry < spacing * rowLength; ++entry)
        {
            const float sample = line[(size_t) ((rowStart - entry) & mask)];
            const auto slot = exact::rowSlot (entry, spacing, rowLength);
            ASSERT_FALSE (filled[slot]) << "entry " << entry << " shares slot " << slot;
            filled[slot] = true;
            levels[slot] = sample;
            steps[slot] = exact::stepBetween (sample, line[(size_t) ((rowStart - entry + 1) & mask)]);
        }

        const double first = (writePos - lowest) - lag;
        const int firstK = exact::floorToInt (first);
        const auto firstSlot = exact::rowSlot (rowStart - firstK, spacing, rowLength);

        for (int m = 0; m < candidates; ++m)
        {
            const double position = (writePos - (lowest + spacing * m)) - lag;
            ASSERT_EQ (position, (writePos - (lowest + spacing * m)) - Plain::lagOf (point, ratio));
            if (! exact::roundAlike (first, position, exact::exactWithin (lag)))
            {
                ++unlike;
                continue;
            }
            ++alike;
            ASSERT_EQ (position - std::floor (position), first - std::floor (first)) << position << " and " << first;
            ASSERT_EQ (exact::linearRead (levels[firstSlot + (size_t) m], steps[firstSlot + (size_t) m], first - firstK),
                       plainRead (line.data(), mask, position))
                << "candidate " << m << " at " << position;
        }
    }
    EXPECT_GT (alike, 100000);
    EXPECT_GT (unlike, 1000);
}

TEST (ExactRules, AReadCountedWrittenTouchesOnlyWrittenSamples)
{
    // Depths are samples behind the write head's position at the splice; the samples at
    // writtenDepth and deeper are in. The plain voice's read at writePos - depth touches the
    // samples at its floor and the one after.
    std::mt19937 random (5);
    std::uniform_real_distribution<double> depths (0.0, 4000.0);
    std::uniform_int_distribution<int> writtenDepths (-10, 4000);
    const int writePos = 5000;

    for (int i = 0; i < 100000; ++i)
    {
        const double depth = i % 4 == 0 ? std::round (depths (random)) : depths (random);
        const int writtenDepth = writtenDepths (random);
        if (exact::isReadWritten (depth, writtenDepth))
        {
            const int newest = (int) std::floor (writePos - depth) + 1;
            ASSERT_GE (writePos - newest, writtenDepth) << depth;
        }

        const auto shallowest = exact::shallowestReadWritten (writtenDepth);
        ASSERT_TRUE (exact::isReadWritten ((double) shallowest, writtenDepth));
        ASSERT_FALSE (exact::isReadWritten ((double) shallowest - 1, writtenDepth));
    }
}
