#pragma once

namespace qel
{

/** The inner loops of the coarse splice search: each adds one reference point to a run of
    coarse candidates that read with the same fraction. For each candidate c the read is
    x = (float) (level[c] + slope[c] * fraction); correlation[c] += reference * x and
    energy[c] += x * x. The energies need no reference sample, so a search may add them before
    the reference is in, keeping each read (reads[c] = x, exact in single precision), and add
    the correlations from the kept reads after. Every kernel gives the same sums, bit for bit
    (no multiply and add fused into one step); the wider ones are faster. */
struct SearchKernel
{
    using Both = void (*) (const double* level, const double* slope, double fraction, double reference,
                           double* correlation, double* energy, int count) noexcept;
    using Energies = void (*) (const double* level, const double* slope, double fraction, double* energy,
                               float* reads, int count) noexcept;
    using Correlations = void (*) (const float* reads, double reference, double* correlation, int count) noexcept;

    Both both = nullptr;
    Energies energies = nullptr;
    Correlations correlations = nullptr;
};

void sumRunPortably (const double* level, const double* slope, double fraction, double reference,
                     double* correlation, double* energy, int count) noexcept;
void sumEnergiesPortably (const double* level, const double* slope, double fraction, double* energy, float* reads,
                          int count) noexcept;
void sumCorrelationsPortably (const float* reads, double reference, double* correlation, int count) noexcept;

/** Four candidates to an instruction; only for a processor with AVX2. */
void sumRunWithAvx2 (const double* level, const double* slope, double fraction, double reference,
                     double* correlation, double* energy, int count) noexcept;
void sumEnergiesWithAvx2 (const double* level, const double* slope, double fraction, double* energy, float* reads,
                          int count) noexcept;
void sumCorrelationsWithAvx2 (const float* reads, double reference, double* correlation, int count) noexcept;

// No 512-bit kernel: measured, it was slower here than the AVX2 one, and 512-bit instructions can
// lower the clock of older server cores for everything else running on them.
enum class SearchKernelWidth
{
    portable,
    avx2
};

/** The kernels of that width, or none (null members) where this processor lacks them. */
SearchKernel searchKernelOfWidth (SearchKernelWidth width) noexcept;

/** The widest kernels this processor runs. */
SearchKernel widestSearchKernel() noexcept;

} // namespace qel
