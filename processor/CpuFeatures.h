#pragma once

namespace varnel
{
/** Whether this processor runs AVX, asked once: the audio kernels built for it are
    chosen at start, and every build gives the same bits. */
inline bool hasAvx() noexcept
{
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
    static const bool avx = []
    {
        __builtin_cpu_init();
        return __builtin_cpu_supports ("avx") != 0;
    }();
    return avx;
#else
    return false;
#endif
}
} // namespace varnel
