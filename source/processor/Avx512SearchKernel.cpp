// Built with AVX-512 enabled: nothing here may be called before the processor is known to have
// it, so this file holds the kernel alone and uses no inline code from other headers, whose
// copies the linker could pick for the rest of the program.
#include "processor/SearchKernels.h"

#include <immintrin.h>

namespace qel
{

void sumRunWithAvx512 (const double* __restrict level, const double* __restrict slope, double fraction,
                       double reference, double* __restrict correlation, double* __restrict energy, int count) noexcept
{
    const __m512d f = _mm512_set1_pd (fraction);
    const __m512d r = _mm512_set1_pd (reference);

    for (int c = 0; c < count; c += 8)
    {
        const auto lanes = (__mmask8) (count - c >= 8 ? 0xff : (1u << (count - c)) - 1);
        const __m512d read = _mm512_add_pd (_mm512_maskz_loadu_pd (lanes, level + c),
                                            _mm512_mul_pd (_mm512_maskz_loadu_pd (lanes, slope + c), f));
        const __m512d x = _mm512_maskz_cvtps_pd (lanes, _mm512_maskz_cvtpd_ps (lanes, read));
        _mm512_mask_storeu_pd (correlation + c, lanes, _mm512_add_pd (_mm512_maskz_loadu_pd (lanes, correlation + c), _mm512_mul_pd (r, x)));
        _mm512_mask_storeu_pd (energy + c, lanes, _mm512_add_pd (_mm512_maskz_loadu_pd (lanes, energy + c), _mm512_mul_pd (x, x)));
    }
}

} // namespace qel
