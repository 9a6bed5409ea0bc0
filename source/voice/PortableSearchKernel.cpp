#include "voice/ExactRules.h"
#include "voice/SearchKernels.h"

namespace qel
{

namespace
{
constexpr int runBlock = 8; // candidates whose sums a block of the loop adds side by side

void addBoth (const double* __restrict level, const double* __restrict slope, double fraction,
              double reference, double* __restrict correlation, double* __restrict energy, int count) noexcept
{
    // Whole blocks first: a loop of known length is one the compiler turns into vector code.
    const int blocked = count - count % runBlock;

    for (int c = 0; c < blocked; c += runBlock)
    {
        for (int l = 0; l < runBlock; ++l)
        {
            const double x = exact::linearRead (level[c + l], slope[c + l], fraction);
            correlation[c + l] += reference * x;
            energy[c + l] += x * x;
        }
    }

    for (int c = blocked; c < count; ++c)
    {
        const double x = exact::linearRead (level[c], slope[c], fraction);
        correlation[c] += reference * x;
        energy[c] += x * x;
    }
}

void addEnergies (const double* __restrict level, const double* __restrict slope, double fraction,
                  double* __restrict energy, float* __restrict reads, int count) noexcept
{
    const int blocked = count - count % runBlock;

    for (int c = 0; c < blocked; c += runBlock)
    {
        for (int l = 0; l < runBlock; ++l)
        {
            const float read = exact::linearRead (level[c + l], slope[c + l], fraction);
            const double x = read;
            energy[c + l] += x * x;
            reads[c + l] = read;
        }
    }

    for (int c = blocked; c < count; ++c)
    {
        const float read = exact::linearRead (level[c], slope[c], fraction);
        const double x = read;
        energy[c] += x * x;
        reads[c] = read;
    }
}

void addCorrelations (const float* __restrict reads, double reference, double* __restrict correlation,
                      int count) noexcept
{
    const int blocked = count - count % runBlock;

    for (int c = 0; c < blocked; c += runBlock)
        for (int l = 0; l < runBlock; ++l)
            correlation[c + l] += reference * (double) reads[c + l];

    for (int c = blocked; c < count; ++c)
        correlation[c] += reference * (double) reads[c];
}

} // namespace

// Point by point over the whole run: compilers keep no array of sums in registers across a
// loop, so holding them over several points here would only add copies.

void sumRunPortably (const SearchPoint* points, int pointCount, double* correlation, double* energy, int count) noexcept
{
    for (int s = 0; s < pointCount; ++s)
        addBoth (points[s].level, points[s].slope, points[s].fraction, points[s].reference, correlation, energy, count);
}

void sumEnergiesPortably (const SearchPoint* points, int pointCount, double* energy, int count) noexcept
{
    for (int s = 0; s < pointCount; ++s)
        addEnergies (points[s].level, points[s].slope, points[s].fraction, energy, points[s].reads, count);
}

void sumCorrelationsPortably (const SearchPoint* points, int pointCount, double* correlation, int count) noexcept
{
    for (int s = 0; s < pointCount; ++s)
        addCorrelations (points[s].reads, points[s].reference, correlation, count);
}

} // namespace qel
