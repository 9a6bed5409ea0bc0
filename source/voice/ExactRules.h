#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

/*  The arithmetic the voice and its splice search share with the plain voice
    (tests/support/PlainPitchShiftVoice), each rule written once: every output sample of the
    voice is that voice's, bit for bit, only while each of these rounds exactly as it does there.

    Every function here has internal linkage, so each file that includes this one compiles its
    own copy with its own options: the voice's with no multiply and add fused into one step,
    whatever the files of the tests and benchmarks that include it too are built with. */
namespace qel::exact
{

//==============================================================================
// Delays and the glide.

/** A voice's minDelay is its normal crossfade's length in samples. Its tap reads no closer to
    the write head than minimumTapDelay while a crossfade runs, and between splices no closer
    than lowestTapDelay (minDelay + 4): an old tap moving at most a sample per sample (up to an
    octave) ends a whole crossfade no closer than minimumTapDelay. */
constexpr double minimumTapDelay = 4.0;

static inline double lowestTapDelay (int minDelay) noexcept
{
    return minDelay + minimumTapDelay;
}

/** A tap's delay held minimumTapDelay behind the write head. */
static inline double heldBehindWriteHead (double delay) noexcept
{
    return std::max (delay, minimumTapDelay);
}

/** The glide's share of the distance left to the requested ratio covered each sample: a
    one-pole smoother with a time constant of about 200 samples. */
constexpr double glideCoefficient = 0.005;

/** The pitch ratio one sample's glide step after ratio, towards targetRatio. */
static inline double glided (double ratio, double targetRatio) noexcept
{
    return ratio + (targetRatio - ratio) * glideCoefficient;
}

//==============================================================================
// The linear read.

/** floor() for delay-line positions, which always fit an int. */
static inline int floorToInt (double x) noexcept
{
    const auto truncated = (int) x;
    return truncated > x ? truncated - 1 : truncated;
}

/** The step from a stored sample to the one after it, formed in single precision. */
static inline float stepBetween (float sample, float next) noexcept
{
    return next - sample;
}

/** Linear interpolation from a stored sample (level) by fraction of the single-precision step to
    the next: formed in double, rounded to single. */
static inline float linearRead (double level, double step, double fraction) noexcept
{
    return (float) (level + step * fraction);
}

/** The same read from the two stored samples themselves. */
static inline float linearReadBetween (float sample, float next, double fraction) noexcept
{
    return linearRead (sample, stepBetween (sample, next), fraction);
}

//==============================================================================
// The reference's points and their lags.

/** Reads of the old tap a splice's reference holds, and each candidate's sums add. */
constexpr int referenceLength = 220;

/** How many samples of input point j (0 the oldest) lies behind the reference's newest, at ratio. */
static inline double lagOfPoint (int point, double ratio) noexcept
{
    return (referenceLength - 1 - point) * ratio;
}

/** The lag of the oldest point: how far a search reads behind a candidate's delay. */
static inline double deepestLag (double ratio) noexcept
{
    return lagOfPoint (0, ratio);
}

//==============================================================================
// When reads at different whole delays round alike.

static inline std::uint64_t bitsOf (double x) noexcept
{
    std::uint64_t bits;
    std::memcpy (&bits, &x, sizeof bits);
    return bits;
}

static inline double fromBits (std::uint64_t bits) noexcept
{
    double x;
    std::memcpy (&x, &bits, sizeof x);
    return x;
}

constexpr std::uint64_t mantissaBits = (std::uint64_t (1) << 52) - 1;

/** 2^e for a positive x in [2^e, 2^(e + 1)). */
static inline double binadeBottom (double x) noexcept
{
    return fromBits (bitsOf (x) & ~mantissaBits);
}

/** Both values have the same sign and lie strictly inside the same binade. */
static inline bool sameOpenBinade (double a, double b) noexcept
{
    const auto bitsA = bitsOf (a);
    const auto bitsB = bitsOf (b);
    return (bitsA >> 52) == (bitsB >> 52) && (bitsA & mantissaBits) != 0 && (bitsB & mantissaBits) != 0;
}

/** w - lag is exact for any whole w closer to 0 than this (no bound for lag 0). */
static inline double exactWithin (double lag) noexcept
{
    return lag > 0.0 ? 2.0 * binadeBottom (lag) : std::numeric_limits<double>::infinity();
}

/** Two read positions w - lag and v - lag, for whole w and v and one lag, with exact =
    exactWithin (lag): true when both round lag alike, and so share one fraction bit for bit.
    Rounding the difference to double only rounds lag to the spacing of the result's binade
    (the whole number takes no part in it): the same while both are exact, or both lie
    strictly inside one binade. */
static inline bool roundAlike (double position, double otherPosition, double exact) noexcept
{
    return (std::abs (position) < exact && std::abs (otherPosition) < exact) || sameOpenBinade (position, otherPosition);
}

//==============================================================================
// Which samples are in yet.

/** A search begun before its splice measures where samples lie by depth: samples behind the
    write head's position at the splice. Once the newest sample in lies at writtenDepth, a
    linear read at depth is in when every sample it touches is: no newer than depth - 1, and
    one more for the rounding of depth itself. */
constexpr int readReach = 2;

static inline bool isReadWritten (double depth, std::int64_t writtenDepth) noexcept
{
    return depth - readReach >= (double) writtenDepth;
}

/** The shallowest whole depth whose read is in. */
static inline std::int64_t shallowestReadWritten (std::int64_t writtenDepth) noexcept
{
    return writtenDepth + readReach;
}

//==============================================================================
// The coarse pass's rows.

/** Where entry `entry` of the line copied reversed lies in rows of rowLength slots, split by
    spacing: row entry % spacing, slot entry / spacing, so that entries spacing apart (the
    coarse candidates' reads at one point) lie side by side. */
static inline std::size_t rowSlot (int entry, int spacing, int rowLength) noexcept
{
    const auto e = (std::size_t) entry; // never negative: unsigned, the division is a shift
    return (e % (std::size_t) spacing) * (std::size_t) rowLength + e / (std::size_t) spacing;
}

} // namespace qel::exact
