#pragma once

#include <algorithm>
#include <cstdint>

namespace qel
{

/** How much of a splice search each block does, knowing nothing of the sums themselves: after
    each block, the sums left shared out evenly over the samples left before the splice. Work
    that could not be done yet (its samples were not in) stays in what is left, and the blocks
    after share it; so no block is given a backlog at once, whatever kept it waiting. */
class SpliceSchedule
{
public:
    /** A search of sums sums in all, for the splice at sample spliceSample of the voice's clock. */
    void begin (std::int64_t spliceSample, std::int64_t sums) noexcept
    {
        splice = spliceSample;
        sumsLeft = sums;
    }

    /** The share of a block of blockLength samples that ended at sample now: the sums left over
        the samples from the block's start to the splice. A block that ends on the splice's
        sample is the last before it, so its share is all that is left. */
    std::int64_t shareAfterBlock (std::int64_t now, int blockLength) const noexcept
    {
        const auto samplesLeft = std::max<std::int64_t> (std::max<std::int64_t> (splice - now, 0) + blockLength, 1);
        return (sumsLeft * blockLength + samplesLeft - 1) / samplesLeft;
    }

    void done (std::int64_t sums) noexcept { sumsLeft -= sums; }
    std::int64_t left() const noexcept { return sumsLeft; }

private:
    std::int64_t splice = 0;
    std::int64_t sumsLeft = 0;
};

} // namespace qel
