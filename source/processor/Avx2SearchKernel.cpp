// Built with AVX2 enabled: nothing here may be called before the processor is known to have it,
// so this file holds the kernels alone and uses no inline code from other headers, whose copies
// the linker could pick for the rest of the program.
#include "processor/SearchKernels.h"

#include <immintrin.h>

namespace qel
{

namespace
{
/** The lanes of the last one to three candidates; the others read and write nothing. */
__m256i lastLanes (int left) noexcept
{
    return _mm256_cmpgt_epi64 (_mm256_set1_epi64x (left), _mm256_setr_epi64x (0, 1, 2, 3));
}

/** The same lanes, for four single-precision values. */
__m128i lastSingleLanes (int left) noexcept
{
    return _mm_cmpgt_epi32 (_mm_set1_epi32 (left), _mm_setr_epi32 (0, 1, 2, 3));
}

/** Four candidates' reads, rounded to single precision. */
__m128 readAt (__m256d level, __m256d slope, __m256d fraction) noexcept
{
    return _mm256_cvtpd_ps (_mm256_add_pd (level, _mm256_mul_pd (slope, fraction)));
}
} // namespace

void sumRunWithAvx2 (const double* __restrict level, const double* __restrict slope, double fraction,
                     double reference, double* __restrict correlation, double* __restrict energy, int count) noexcept
{
    const __m256d f = _mm256_set1_pd (fraction);
    const __m256d r = _mm256_set1_pd (reference);
    int c = 0;

    for (; c + 4 <= count; c += 4)
    {
        const __m256d read = _mm256_add_pd (_mm256_loadu_pd (level + c), _mm256_mul_pd (_mm256_loadu_pd (slope + c), f));
        const __m256d x = _mm256_cvtps_pd (_mm256_cvtpd_ps (read));
        _mm256_storeu_pd (correlation + c, _mm256_add_pd (_mm256_loadu_pd (correlation + c), _mm256_mul_pd (r, x)));
        _mm256_storeu_pd (energy + c, _mm256_add_pd (_mm256_loadu_pd (energy + c), _mm256_mul_pd (x, x)));
    }

    if (c < count)
    {
        // The last one to three candidates, in lanes of their own; the others read and write nothing.
        const __m256i lanes = _mm256_cmpgt_epi64 (_mm256_set1_epi64x (count - c), _mm256_setr_epi64x (0, 1, 2, 3));
        const __m256d read = _mm256_add_pd (_mm256_maskload_pd (level + c, lanes), _mm256_mul_pd (_mm256_maskload_pd (slope + c, lanes), f));
        const __m256d x = _mm256_cvtps_pd (_mm256_cvtpd_ps (read));
        _mm256_maskstore_pd (correlation + c, lanes, _mm256_add_pd (_mm256_maskload_pd (correlation + c, lanes), _mm256_mul_pd (r, x)));
        _mm256_maskstore_pd (energy + c, lanes, _mm256_add_pd (_mm256_maskload_pd (energy + c, lanes), _mm256_mul_pd (x, x)));
    }
}

void sumEnergiesWithAvx2 (const double* __restrict level, const double* __restrict slope, double fraction,
                          double* __restrict energy, float* __restrict reads, int count) noexcept
{
    const __m256d f = _mm256_set1_pd (fraction);
    int c = 0;

    for (; c + 4 <= count; c += 4)
    {
        const __m128 read = readAt (_mm256_loadu_pd (level + c), _mm256_loadu_pd (slope + c), f);
        const __m256d x = _mm256_cvtps_pd (read);
        _mm256_storeu_pd (energy + c, _mm256_add_pd (_mm256_loadu_pd (energy + c), _mm256_mul_pd (x, x)));
        _mm_storeu_ps (reads + c, read);
    }

    if (c < count)
    {
        const __m256i lanes = lastLanes (count - c);
        const __m128 read = readAt (_mm256_maskload_pd (level + c, lanes), _mm256_maskload_pd (slope + c, lanes), f);
        const __m256d x = _mm256_cvtps_pd (read);
        _mm256_maskstore_pd (energy + c, lanes, _mm256_add_pd (_mm256_maskload_pd (energy + c, lanes), _mm256_mul_pd (x, x)));
        _mm_maskstore_ps (reads + c, lastSingleLanes (count - c), read);
    }
}

void sumCorrelationsWithAvx2 (const float* __restrict reads, double reference, double* __restrict correlation,
                              int count) noexcept
{
    const __m256d r = _mm256_set1_pd (reference);
    int c = 0;

    for (; c + 4 <= count; c += 4)
    {
        const __m256d x = _mm256_cvtps_pd (_mm_loadu_ps (reads + c));
        _mm256_storeu_pd (correlation + c, _mm256_add_pd (_mm256_loadu_pd (correlation + c), _mm256_mul_pd (r, x)));
    }

    if (c < count)
    {
        const __m256i lanes = lastLanes (count - c);
        const __m256d x = _mm256_cvtps_pd (_mm_maskload_ps (reads + c, lastSingleLanes (count - c)));
        _mm256_maskstore_pd (correlation + c, lanes, _mm256_add_pd (_mm256_maskload_pd (correlation + c, lanes), _mm256_mul_pd (r, x)));
    }
}

} // namespace qel
