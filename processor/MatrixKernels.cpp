/*
 * Builds the same kernel sources twice, once plain and once for AVX, and picks a build at run time
 * by what the processor offers. fused, encoder and decoder only return the pass to run over a
 * chunk, while chain, allFinite and fill work on the values at once. LinearRamp::fillChunk writes
 * its ramps with chain and fill.
 */
#include "MatrixKernels.h"
#include "CpuFeatures.h"

// The kernels' lane vectors stay inside this file, so how a build without AVX would pass
// them between files does not matter (the compiler warns about it at the file's end).
#if defined(__GNUC__)
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

#include "LinearRamp.h"

#include <algorithm>
#include <cmath>

#include <type_traits>

namespace varnel::matrix
{
namespace
{
namespace plain
{
#include "MatrixKernels.inl"
#include "ValueKernels.inl"
} // namespace plain

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define VARNEL_WIDE_MATRIX 1
#pragma GCC push_options
#pragma GCC target("avx")
namespace wide
{
#include "MatrixKernels.inl"
#include "ValueKernels.inl"
} // namespace wide
#pragma GCC pop_options

// Asked once, during static initialisation. A call made before that reads false and gets the plain
// kernels.
const bool useWide = varnel::hasAvx();
#endif
} // namespace

Pass fused (Mix kind, int inRamp, int outRamp, bool withDry, bool unity) noexcept
{
#if VARNEL_WIDE_MATRIX
    if (useWide)
        return wide::fused (kind, inRamp, outRamp, withDry, unity);
#endif
    return plain::fused (kind, inRamp, outRamp, withDry, unity);
}

Pass encoder (Mix kind, int inRamp, bool unity) noexcept
{
#if VARNEL_WIDE_MATRIX
    if (useWide)
        return wide::encoder (kind, inRamp, unity);
#endif
    return plain::encoder (kind, inRamp, unity);
}

Pass decoder (Mix kind, int outRamp, bool withDry, bool unity) noexcept
{
#if VARNEL_WIDE_MATRIX
    if (useWide)
        return wide::decoder (kind, outRamp, withDry, unity);
#endif
    return plain::decoder (kind, outRamp, withDry, unity);
}
} // namespace varnel::matrix

namespace varnel::matrix
{
// The start value itself is not written: start 0, step 0.25 and n 3 give 0.25, 0.5, 0.75.
void chain (float* dest, float start, float step, int n) noexcept
{
#if VARNEL_WIDE_MATRIX
    if (useWide)
        return wide::chainValues (dest, start, step, n);
#endif
    plain::chainValues (dest, start, step, n);
}

bool allFinite (const float* const* channels, int numChannels, int n) noexcept
{
    auto finite = true;

    // Channels go through in pairs: five are checked as 0 and 1, 2 and 3, then 4 alone with a null
    // partner.
    for (int ch = 0; ch < numChannels; ch += 2)
    {
        const auto pair = ch + 1 < numChannels;
#if VARNEL_WIDE_MATRIX
        if (useWide)
        {
            finite = (pair ? wide::finiteValues<true> (channels[ch], channels[ch + 1], n) : wide::finiteValues<false> (channels[ch], nullptr, n)) && finite;
            continue;
        }
#endif
        // The kernel call stands left of the &&, so every pair is scanned even after a bad one. No
        // channels at all gives true.
        finite = (pair ? plain::finiteValues<true> (channels[ch], channels[ch + 1], n) : plain::finiteValues<false> (channels[ch], nullptr, n)) && finite;
    }

    return finite;
}

void fill (float* dest, float value, int n) noexcept
{
#if VARNEL_WIDE_MATRIX
    if (useWide)
        return wide::fillValues (dest, value, n);
#endif
    plain::fillValues (dest, value, n);
}
} // namespace varnel::matrix

namespace varnel
{
// With current 0, step 0.25, target 1 and countdown 4, a chunk of 8 chains 0.25, 0.5, 0.75 and
// fills the other five values with 1. A chunk of 3 stops at 0.75 with countdown 1, and the next
// one begins on the target.
void LinearRamp::fillChunk (float* dest, int n) noexcept
{
    if (countdown <= 0)
    {
        matrix::fill (dest, target, n);
        return;
    }

    // The last step lands on the target itself, not on the sum.
    const auto chained = std::min (n, countdown - 1);

    if (chained > 0)
    {
        matrix::chain (dest, current, step, chained);
        // Carrying on from the last value written keeps the sum, rounding included, the same
        // however the ramp is cut into chunks.
        current = dest[chained - 1];
        countdown -= chained;
    }

    if (chained < n)
    {
        // Reached when the chunk covers the ramp's last step; later chunks then take the short way
        // at the top.
        countdown = 0;
        current = target;
        matrix::fill (dest + chained, target, n - chained);
    }
}
} // namespace varnel
