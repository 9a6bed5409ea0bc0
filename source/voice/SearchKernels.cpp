#include "voice/SearchKernels.h"

namespace qel
{

SearchKernel searchKernelOfWidth (SearchKernelWidth width) noexcept
{
    switch (width)
    {
        case SearchKernelWidth::portable:
            return { sumRunPortably, sumEnergiesPortably, sumCorrelationsPortably };
#if QEL_X86_SEARCH_KERNELS
        // Picked at run time: the plug-in must load where the wider registers are missing.
        // Cheap and idempotent; a voice built before the run-time library's own start-up
        // still sees the processor's features.
        case SearchKernelWidth::avx2:
            __builtin_cpu_init();
            if (__builtin_cpu_supports ("avx2"))
                return { sumRunWithAvx2, sumEnergiesWithAvx2, sumCorrelationsWithAvx2 };
            return {};
#endif
        default:
            return {};
    }
}

SearchKernel widestSearchKernel() noexcept
{
    if (const auto kernel = searchKernelOfWidth (SearchKernelWidth::avx2); kernel.both != nullptr)
        return kernel;
    return searchKernelOfWidth (SearchKernelWidth::portable);
}

} // namespace qel
