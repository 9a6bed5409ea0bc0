// Built with AVX2 enabled: nothing here may be called before the processor is known to have it,
// so this file holds the kernels alone and shares no inline code with other files, whose copy
// the linker could pick for the rest of the program (ExactRules.h's functions are this file's
// own copies).
#include "voice/ExactRules.h"
#include "voice/SearchKernels.h"

#include <immintrin.h>

namespace qel
{

/*  Eight candidates at a time, in two registers of four, then four, then the last one to three
    one by one. Each candidate's sum is one chain of additions, the points added in order, as in
    the portable kernel: the two registers hold different candidates, which keeps two chains in
    flight without splitting any sum. A candidate's sums stay in registers across the points of
    a call. */

namespace
{
/** Four candidates' reads from c on, rounded to single precision: exact::linearRead, four at once. */
__m128 readFour (const SearchPoint& point, int c) noexcept
{
    const __m256d level = _mm256_loadu_pd (point.level + c);
    const __m256d slope = _mm256_loadu_pd (point.slope + c);
    return _mm256_cvtpd_ps (_mm256_add_pd (level, _mm256_mul_pd (slope, _mm256_set1_pd (point.fraction))));
}

__m256d withProduct (__m256d sum, __m256d a, __m256d b) noexcept
{
    return _mm256_add_pd (sum, _mm256_mul_pd (a, b));
}

/** Candidate c's read, alone. */
float readOne (const SearchPoint& point, int c) noexcept
{
    return exact::linearRead (point.level[c], point.slope[c], point.fraction);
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
            const __m256d low = _mm256_cvtps_pd (readFour (point, c));
            const __m256d high = _mm256_cvtps_pd (readFour (point, c + 4));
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

    for (; c + 4 <= count; c += 4)
    {
        __m256d products = _mm256_loadu_pd (correlation + c);
        __m256d squares = _mm256_loadu_pd (energy + c);

        for (int s = 0; s < pointCount; ++s)
        {
            const __m256d x = _mm256_cvtps_pd (readFour (points[s], c));
            products = withProduct (products, _mm256_set1_pd (points[s].reference), x);
            squares = withProduct (squares, x, x);
        }

        _mm256_storeu_pd (correlation + c, products);
        _mm256_storeu_pd (energy + c, squares);
    }

    for (; c < count; ++c)
    {
        for (int s = 0; s < pointCount; ++s)
        {
            const double x = readOne (points[s], c);
            correlation[c] += points[s].reference * x;
            energy[c] += x * x;
        }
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
            const __m128 low = readFour (point, c);
            const __m128 high = readFour (point, c + 4);
            _mm_storeu_ps (point.reads + c, low);
            _mm_storeu_ps (point.reads + c + 4, high);
            const __m256d xLow = _mm256_cvtps_pd (low), xHigh = _mm256_cvtps_pd (high);
            squaresLow = withProduct (squaresLow, xLow, xLow);
            squaresHigh = withProduct (squaresHigh, xHigh, xHigh);
        }

        _mm256_storeu_pd (energy + c, squaresLow);
        _mm256_storeu_pd (energy + c + 4, squaresHigh);
    }

    for (; c + 4 <= count; c += 4)
    {
        __m256d squares = _mm256_loadu_pd (energy + c);

        for (int s = 0; s < pointCount; ++s)
        {
            const __m128 read = readFour (points[s], c);
            _mm_storeu_ps (points[s].reads + c, read);
            const __m256d x = _mm256_cvtps_pd (read);
            squares = withProduct (squares, x, x);
        }

        _mm256_storeu_pd (energy + c, squares);
    }

    for (; c < count; ++c)
    {
        for (int s = 0; s < pointCount; ++s)
        {
            const float read = readOne (points[s], c);
            const double x = read;
            energy[c] += x * x;
            points[s].reads[c] = read;
        }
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

    for (; c + 4 <= count; c += 4)
    {
        __m256d products = _mm256_loadu_pd (correlation + c);

        for (int s = 0; s < pointCount; ++s)
            products = withProduct (products, _mm256_set1_pd (points[s].reference), _mm256_cvtps_pd (_mm_loadu_ps (points[s].reads + c)));

        _mm256_storeu_pd (correlation + c, products);
    }

    for (; c < count; ++c)
        for (int s = 0; s < pointCount; ++s)
            correlation[c] += points[s].reference * (double) points[s].reads[c];
}

} // namespace qel
