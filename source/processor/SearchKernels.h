#pragma once

namespace qel
{

/** Adds one reference step to a run of coarse splice candidates that read with the same
    fraction: for each candidate c, x = (float) (level[c] + slope[c] * fraction), then
    correlation[c] += reference * x and energy[c] += x * x. Every kernel gives the same sums,
    bit for bit (no multiply and add fused into one step); the wider ones are faster. */
using SearchKernel = void (*) (const double* level, const double* slope, double fraction, double reference,
                               double* correlation, double* energy, int count) noexcept;

void sumRunPortably (const double* level, const double* slope, double fraction, double reference,
                     double* correlation, double* energy, int count) noexcept;

/** Four candidates to an instruction; only for a processor with AVX2. */
void sumRunWithAvx2 (const double* level, const double* slope, double fraction, double reference,
                     double* correlation, double* energy, int count) noexcept;

// No 512-bit kernel: measured, it was slower here than the AVX2 one, and 512-bit instructions can
// lower the clock of older server cores for everything else running on them.
enum class SearchKernelWidth
{
    portable,
    avx2
};

/** The kernel of that width, or nullptr where this processor lacks it. */
SearchKernel searchKernelOfWidth (SearchKernelWidth width) noexcept;

/** The widest kernel this processor runs. */
SearchKernel widestSearchKernel() noexcept;

} // namespace qel
