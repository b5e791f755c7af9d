#include "MatrixKernels.h"

#include <type_traits>

namespace varnel::matrix
{
namespace
{
namespace plain
{
#include "MatrixKernels.inl"
} // namespace plain

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define VARNEL_WIDE_MATRIX 1
#pragma GCC push_options
#pragma GCC target("avx")
namespace wide
{
#include "MatrixKernels.inl"
} // namespace wide
#pragma GCC pop_options

const bool useWide = []
{
    __builtin_cpu_init();
    return __builtin_cpu_supports ("avx") != 0;
}();
#endif
} // namespace

Pass fused (Mix kind, bool rampIn, bool rampOut, bool withDry) noexcept
{
#if VARNEL_WIDE_MATRIX
    if (useWide)
        return wide::fused (kind, rampIn, rampOut, withDry);
#endif
    return plain::fused (kind, rampIn, rampOut, withDry);
}

Pass encoder (Mix kind, bool rampIn) noexcept
{
#if VARNEL_WIDE_MATRIX
    if (useWide)
        return wide::encoder (kind, rampIn);
#endif
    return plain::encoder (kind, rampIn);
}

Pass decoder (Mix kind, bool rampOut, bool withDry) noexcept
{
#if VARNEL_WIDE_MATRIX
    if (useWide)
        return wide::decoder (kind, rampOut, withDry);
#endif
    return plain::decoder (kind, rampOut, withDry);
}
} // namespace varnel::matrix
