// Built with AVX2 enabled: nothing here may be called before the processor is known to have it,
// so this file holds the kernels alone and uses no inline code from other headers, whose copies
// the linker could pick for the rest of the program. Its reads are exact::linearRead
// (voice/ExactRules.h), four at a time.
#include "voice/SearchKernels.h"

#include <immintrin.h>

namespace qel
{

namespace
{
/*  Eight candidates at a time, in two registers of four; then the last one to seven four at a
    time, the lanes past the end reading and writing nothing. Each candidate's sum is one chain
    of additions, the points added in order, as in the portable kernel: the two registers hold
    different candidates, which keeps two chains in flight without splitting any sum. A
    candidate's sums stay in registers across the points of a call. */

/** The lanes of the next one to four of the last candidates (left of them, up to seven); the
    others read and write nothing. */
__m256i lastLanes (int left) noexcept
{
    return _mm256_cmpgt_epi64 (_mm256_set1_epi64x (left), _mm256_setr_epi64x (0, 1, 2, 3));
}

/** The same lanes, for four single-precision values. */
__m128i lastSingleLanes (int left) noexcept
{
    return _mm_cmpgt_epi32 (_mm_set1_epi32 (left), _mm_setr_epi32 (0, 1, 2, 3));
}

/** Four candidates' reads, rounded to single precision: exact::linearRead, four at once. */
__m128 readAt (__m256d level, __m256d slope, const SearchPoint& point) noexcept
{
    return _mm256_cvtpd_ps (_mm256_add_pd (level, _mm256_mul_pd (slope, _mm256_set1_pd (point.fraction))));
}

__m256d withProduct (__m256d sum, __m256d a, __m256d b) noexcept
{
    return _mm256_add_pd (sum, _mm256_mul_pd (a, b));
}
} // namespace

void sumRunWithAvx2 (const SearchPoint* points, int pointCount, double* __restrict correlation,
                     double* __restrict energy, int count) noexcept
{
    int c = 0;

    for (; c + 8 <= count; c += 8)
    {
        __m256d productsLow = _mm256_loadu_pd (correlation + c), productsHigh = _mm256_loadu_pd (correlation + c + 4);
        __m256d squaresLow = _mm256_loadu_pd (energy + c), squaresHigh = _mm256_loadu_pd (energy + c + 4);

        for (int s = 0; s < pointCount; ++s)
        {
            const SearchPoint& point = points[s];
            const __m256d r = _mm256_set1_pd (point.reference);
            const __m256d low = _mm256_cvtps_pd (readAt (_mm256_loadu_pd (point.level + c), _mm256_loadu_pd (point.slope + c), point));
            const __m256d high = _mm256_cvtps_pd (readAt (_mm256_loadu_pd (point.level + c + 4), _mm256_loadu_pd (point.slope + c + 4), point));
            productsLow = withProduct (productsLow, r, low);
            squaresLow = withProduct (squaresLow, low, low);
            productsHigh = withProduct (productsHigh, r, high);
            squaresHigh = withProduct (squaresHigh, high, high);
        }

        _mm256_storeu_pd (correlation + c, productsLow);
        _mm256_storeu_pd (correlation + c + 4, productsHigh);
        _mm256_storeu_pd (energy + c, squaresLow);
        _mm256_storeu_pd (energy + c + 4, squaresHigh);
    }

    for (; c < count; c += 4)
    {
        const __m256i lanes = lastLanes (count - c);
        __m256d products = _mm256_maskload_pd (correlation + c, lanes);
        __m256d squares = _mm256_maskload_pd (energy + c, lanes);

        for (int s = 0; s < pointCount; ++s)
        {
            const SearchPoint& point = points[s];
            const __m256d x = _mm256_cvtps_pd (readAt (_mm256_maskload_pd (point.level + c, lanes), _mm256_maskload_pd (point.slope + c, lanes), point));
            products = withProduct (products, _mm256_set1_pd (point.reference), x);
            squares = withProduct (squares, x, x);
        }

        _mm256_maskstore_pd (correlation + c, lanes, products);
        _mm256_maskstore_pd (energy + c, lanes, squares);
    }
}

void sumEnergiesWithAvx2 (const SearchPoint* points, int pointCount, double* __restrict energy, int count) noexcept
{
    int c = 0;

    for (; c + 8 <= count; c += 8)
    {
        __m256d squaresLow = _mm256_loadu_pd (energy + c), squaresHigh = _mm256_loadu_pd (energy + c + 4);

        for (int s = 0; s < pointCount; ++s)
        {
            const SearchPoint& point = points[s];
            const __m128 low = readAt (_mm256_loadu_pd (point.level + c), _mm256_loadu_pd (point.slope + c), point);
            const __m128 high = readAt (_mm256_loadu_pd (point.level + c + 4), _mm256_loadu_pd (point.slope + c + 4), point);
            _mm_storeu_ps (point.reads + c, low);
            _mm_storeu_ps (point.reads + c + 4, high);
            const __m256d xLow = _mm256_cvtps_pd (low), xHigh = _mm256_cvtps_pd (high);
            squaresLow = withProduct (squaresLow, xLow, xLow);
            squaresHigh = withProduct (squaresHigh, xHigh, xHigh);
        }

        _mm256_storeu_pd (energy + c, squaresLow);
        _mm256_storeu_pd (energy + c + 4, squaresHigh);
    }

    for (; c < count; c += 4)
    {
        const __m256i lanes = lastLanes (count - c);
        __m256d squares = _mm256_maskload_pd (energy + c, lanes);

        for (int s = 0; s < pointCount; ++s)
        {
            const SearchPoint& point = points[s];
            const __m128 read = readAt (_mm256_maskload_pd (point.level + c, lanes), _mm256_maskload_pd (point.slope + c, lanes), point);
            _mm_maskstore_ps (point.reads + c, lastSingleLanes (count - c), read);
            const __m256d x = _mm256_cvtps_pd (read);
            squares = withProduct (squares, x, x);
        }

        _mm256_maskstore_pd (energy + c, lanes, squares);
    }
}

void sumCorrelationsWithAvx2 (const SearchPoint* points, int pointCount, double* __restrict correlation,
                              int count) noexcept
{
    int c = 0;

    for (; c + 8 <= count; c += 8)
    {
        __m256d productsLow = _mm256_loadu_pd (correlation + c), productsHigh = _mm256_loadu_pd (correlation + c + 4);

        for (int s = 0; s < pointCount; ++s)
        {
            const SearchPoint& point = points[s];
            const __m256d r = _mm256_set1_pd (point.reference);
            productsLow = withProduct (productsLow, r, _mm256_cvtps_pd (_mm_loadu_ps (point.reads + c)));
            productsHigh = withProduct (productsHigh, r, _mm256_cvtps_pd (_mm_loadu_ps (point.reads + c + 4)));
        }

        _mm256_storeu_pd (correlation + c, productsLow);
        _mm256_storeu_pd (correlation + c + 4, productsHigh);
    }

    for (; c < count; c += 4)
    {
        const __m256i lanes = lastLanes (count - c);
        __m256d products = _mm256_maskload_pd (correlation + c, lanes);

        for (int s = 0; s < pointCount; ++s)
        {
            const SearchPoint& point = points[s];
            const __m256d x = _mm256_cvtps_pd (_mm_maskload_ps (point.reads + c, lastSingleLanes (count - c)));
            products = withProduct (products, _mm256_set1_pd (point.reference), x);
        }

        _mm256_maskstore_pd (correlation + c, lanes, products);
    }
}

} // namespace qel
