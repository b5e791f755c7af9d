/*
 * Runs mid/side matrix loops in place on the first two channels of a buffer, as yardsticks for the
 * benchmarks: encoding and decoding apart, or fused into one pass. The loops in References.inl are
 * compiled twice, into plain and wide, and each call picks one by a CPU flag read at start-up.
 * FusedAvx2 has a loop of its own in intrinsics and falls back to the plain one.
 */
#include "References.h"
#include "processor/CpuFeatures.h"

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>
// Left undefined elsewhere, where #if reads it as 0 and only the plain loops are built.
#define VARNEL_BENCH_WIDE 1
#endif

namespace varnel::bench
{
namespace
{
namespace plain
{
#include "References.inl"
} // namespace plain

#if VARNEL_BENCH_WIDE
#pragma GCC push_options
#pragma GCC target("avx")
namespace wide
{
#include "References.inl"
} // namespace wide
#pragma GCC pop_options

const bool useWide = varnel::hasAvx();

const bool avx2 = []
{
    // This runs during static initialisation, so the CPU data is filled in explicitly before it is
    // queried.
    __builtin_cpu_init();
    return __builtin_cpu_supports ("avx2") != 0;
}();

// The attribute allows AVX2 in this function alone; calling it without checking avx2 first could
// hit an illegal instruction.
__attribute__ ((target ("avx2"))) void fusedAvx2 (float* l, float* r, float mid, float side, int n) noexcept
{
    const auto gm = _mm256_set1_ps (mid), gs = _mm256_set1_ps (side);
    int i = 0;

    // With n = 20 this runs at i = 0 and 8 and leaves 4 samples; below 8 it does not run.
    for (; i + 8 <= n; i += 8)
    {
        // Both channels are loaded before either is stored, since the results overwrite them.
        // Unaligned loads accept any buffer address.
        const auto a = _mm256_loadu_ps (l + i);
        const auto b = _mm256_loadu_ps (r + i);
        const auto m = _mm256_mul_ps (_mm256_add_ps (a, b), gm);
        const auto s = _mm256_mul_ps (_mm256_sub_ps (a, b), gs);
        // With both gains 0.5, l = 1 and r = 0 give m = s = 0.5, and so 1 and 0 again.
        _mm256_storeu_ps (l + i, _mm256_add_ps (m, s));
        _mm256_storeu_ps (r + i, _mm256_sub_ps (m, s));
    }

    plain::fusedLoop (l + i, r + i, mid, side, n - i);
}
#endif
} // namespace

void encode (juce::AudioBuffer<float>& buffer, const MatrixGains& k) noexcept
{
    auto* l = buffer.getWritePointer (0);
    auto* r = buffer.getWritePointer (1);
#if VARNEL_BENCH_WIDE
    if (useWide)
        return wide::encodeLoop (l, r, k.inMid, k.inSide, buffer.getNumSamples());
#endif
    plain::encodeLoop (l, r, k.inMid, k.inSide, buffer.getNumSamples());
}

void decode (juce::AudioBuffer<float>& buffer, const MatrixGains& k) noexcept
{
    auto* l = buffer.getWritePointer (0);
    auto* r = buffer.getWritePointer (1);
#if VARNEL_BENCH_WIDE
    if (useWide)
        return wide::decodeLoop (l, r, k.outMid, k.outSide, buffer.getNumSamples());
#endif
    plain::decodeLoop (l, r, k.outMid, k.outSide, buffer.getNumSamples());
}

void FusedMs::process (juce::AudioBuffer<float>& buffer) const noexcept
{
    auto* l = buffer.getWritePointer (0);
    auto* r = buffer.getWritePointer (1);
    // No hosted call sits between the two matrices here, so the input and output gains fold into
    // one factor each.
    const auto mid = k.inMid * k.outMid, side = k.inSide * k.outSide;
#if VARNEL_BENCH_WIDE
    if (useWide)
        return wide::fusedLoop (l, r, mid, side, buffer.getNumSamples());
#endif
    plain::fusedLoop (l, r, mid, side, buffer.getNumSamples());
}

void FusedAvx2::process (juce::AudioBuffer<float>& buffer) const noexcept
{
    auto* l = buffer.getWritePointer (0);
    auto* r = buffer.getWritePointer (1);
    const auto mid = k.inMid * k.outMid, side = k.inSide * k.outSide;
#if VARNEL_BENCH_WIDE
    // Without AVX2 this takes the plain loop, even where encode and decode would go wide.
    if (avx2)
        return fusedAvx2 (l, r, mid, side, buffer.getNumSamples());
#endif
    plain::fusedLoop (l, r, mid, side, buffer.getNumSamples());
}

bool hasAvx2() noexcept
{
#if VARNEL_BENCH_WIDE
    return avx2;
#else
    return false;
#endif
}
} // namespace varnel::bench
