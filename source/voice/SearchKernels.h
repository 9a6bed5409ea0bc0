#pragma once

namespace qel
{

/** One reference point as a run of coarse candidates reads it: the run's candidate c (an index
    from the run's first) reads x = exact::linearRead (level[c], slope[c], fraction), all with
    the same fraction, and the kept read of it lies at reads[c]. */
struct SearchPoint
{
    const double* level = nullptr;
    const double* slope = nullptr;
    double fraction = 0.0;
    double reference = 0.0;
    float* reads = nullptr;
};

/** The most consecutive points a kernel adds in one call. */
constexpr int mostPointsPerKernelCall = 4;

/** The inner loops of the coarse splice search: each adds pointCount (1 to
    mostPointsPerKernelCall) consecutive reference points, in order, to a run of count coarse
    candidates. For each point p and candidate c, with x = exact::linearRead (p.level[c],
    p.slope[c], p.fraction): correlation[c] += p.reference * x and energy[c] += x * x. The energies need no
    reference sample, so a search may add them before the reference is in, keeping each read
    (p.reads[c] = x, exact in single precision), and add the correlations from the kept reads
    after. A candidate's sums may stay in registers across the points of a call, loaded and
    stored once. Every kernel gives the same sums, bit for bit (no multiply and add fused into
    one step); the wider ones are faster. */
struct SearchKernel
{
    using Both = void (*) (const SearchPoint* points, int pointCount, double* correlation, double* energy,
                           int count) noexcept;
    using Energies = void (*) (const SearchPoint* points, int pointCount, double* energy, int count) noexcept;
    using Correlations = void (*) (const SearchPoint* points, int pointCount, double* correlation, int count) noexcept;

    Both both = nullptr;
    Energies energies = nullptr;
    Correlations correlations = nullptr;
};

void sumRunPortably (const SearchPoint* points, int pointCount, double* correlation, double* energy, int count) noexcept;
void sumEnergiesPortably (const SearchPoint* points, int pointCount, double* energy, int count) noexcept;
void sumCorrelationsPortably (const SearchPoint* points, int pointCount, double* correlation, int count) noexcept;

/** Four candidates to an instruction; only for a processor with AVX2. */
void sumRunWithAvx2 (const SearchPoint* points, int pointCount, double* correlation, double* energy, int count) noexcept;
void sumEnergiesWithAvx2 (const SearchPoint* points, int pointCount, double* energy, int count) noexcept;
void sumCorrelationsWithAvx2 (const SearchPoint* points, int pointCount, double* correlation, int count) noexcept;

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
