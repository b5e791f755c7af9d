// The references' loops, compiled once for the baseline instruction set and once for
// AVX (see References.cpp), as the processor's kernels are.

inline void encodeLoop (float* __restrict l, float* __restrict r, float gm, float gs, int n) noexcept
{
    for (int i = 0; i < n; ++i)
    {
        const auto m = (l[i] + r[i]) * gm;
        const auto s = (l[i] - r[i]) * gs;
        l[i] = m;
        r[i] = s;
    }
}

inline void decodeLoop (float* __restrict l, float* __restrict r, float gm, float gs, int n) noexcept
{
    for (int i = 0; i < n; ++i)
    {
        const auto m = l[i] * gm;
        const auto s = r[i] * gs;
        l[i] = m + s;
        r[i] = m - s;
    }
}

inline void fusedLoop (float* __restrict l, float* __restrict r, float mid, float side, int n) noexcept
{
    for (int i = 0; i < n; ++i)
    {
        const auto m = (l[i] + r[i]) * mid;
        const auto s = (l[i] - r[i]) * side;
        l[i] = m + s;
        r[i] = m - s;
    }
}
