// The meters' sums, compiled once for the baseline instruction set and once for AVX
// (see LevelMeters.cpp). Eight lanes of independent sums, so that they stay in wide
// registers without additions being reordered; the baseline build splits each lane
// vector in two.

typedef float Lanes __attribute__ ((vector_size (32)));
typedef std::int32_t LaneBits __attribute__ ((vector_size (32)));
constexpr int kLanes = 8;

inline Lanes load (const float* p) noexcept
{
    Lanes v;
    std::memcpy (&v, p, sizeof (v));
    return v;
}

inline Lanes magnitude (Lanes v) noexcept
{
    return (Lanes) ((LaneBits) v & 0x7fffffff);
}

// A NaN never wins, so it cannot reach a peak.
inline Lanes larger (Lanes a, Lanes b) noexcept
{
    return a > b ? a : b;
}

inline float largestOf (Lanes v) noexcept
{
    auto m = 0.0f;

    for (int j = 0; j < kLanes; ++j)
        m = v[j] > m ? v[j] : m;

    return m;
}

inline float totalOf (Lanes v) noexcept
{
    auto sum = 0.0f;

    for (int j = 0; j < kLanes; ++j)
        sum += v[j];

    return sum;
}

inline PeakAndSquares peakAndSquares (const float* x, int k) noexcept
{
    Lanes peak {}, squares {};
    int i = 0;

    for (; i + kLanes <= k; i += kLanes)
    {
        const auto v = load (x + i);
        peak = larger (magnitude (v), peak);
        squares += v * v;
    }

    auto p = largestOf (peak), s = totalOf (squares);

    for (; i < k; ++i)
    {
        const auto a = std::abs (x[i]);
        p = a > p ? a : p;
        s += x[i] * x[i];
    }

    return { p, s };
}

inline float squaresOf (const float* x, int k) noexcept
{
    Lanes squares {};
    int i = 0;

    for (; i + kLanes <= k; i += kLanes)
    {
        const auto v = load (x + i);
        squares += v * v;
    }

    auto s = totalOf (squares);

    for (; i < k; ++i)
        s += x[i] * x[i];

    return s;
}

// Peaks of Mid and Side (as l + r and l - r, halved at the end) or of left and right.
template <bool ms>
OutputSums outputSums (const float* left, const float* right, int k) noexcept
{
    Lanes p0 {}, p1 {}, ll {}, rr {}, lr {};
    int i = 0;

    for (; i + kLanes <= k; i += kLanes)
    {
        const auto l = load (left + i);
        const auto r = load (right + i);
        p0 = larger (magnitude (ms ? l + r : l), p0);
        p1 = larger (magnitude (ms ? l - r : r), p1);
        ll += l * l;
        rr += r * r;
        lr += l * r;
    }

    OutputSums s { largestOf (p0), largestOf (p1), totalOf (ll), totalOf (rr), totalOf (lr) };

    for (; i < k; ++i)
    {
        const auto l = left[i], r = right[i];
        const auto a = std::abs (ms ? l + r : l);
        const auto b = std::abs (ms ? l - r : r);
        s.peakFirst = a > s.peakFirst ? a : s.peakFirst;
        s.peakSecond = b > s.peakSecond ? b : s.peakSecond;
        s.ll += l * l;
        s.rr += r * r;
        s.lr += l * r;
    }

    const auto scale = ms ? 0.5f : 1.0f;
    s.peakFirst *= scale;
    s.peakSecond *= scale;
    return s;
}
