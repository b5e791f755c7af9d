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

// Both work channels in one pass: their sums are independent chains that overlap.
inline std::array<PeakAndSquares, 2> peaksAndSquares (const float* first, const float* second, int k) noexcept
{
    Lanes peak0 {}, peak1 {}, squares0 {}, squares1 {};
    int i = 0;

    for (; i + kLanes <= k; i += kLanes)
    {
        const auto a = load (first + i);
        const auto b = load (second + i);
        peak0 = larger (magnitude (a), peak0);
        peak1 = larger (magnitude (b), peak1);
        squares0 += a * a;
        squares1 += b * b;
    }

    std::array<PeakAndSquares, 2> s { { { largestOf (peak0), totalOf (squares0) }, { largestOf (peak1), totalOf (squares1) } } };

    for (; i < k; ++i)
    {
        const float v[] = { first[i], second[i] };

        for (size_t c = 0; c < 2; ++c)
        {
            const auto a = std::abs (v[c]);
            s[c].peak = a > s[c].peak ? a : s[c].peak;
            s[c].squares += v[c] * v[c];
        }
    }

    return s;
}

inline std::array<float, 2> squaresOf (const float* first, const float* second, int k) noexcept
{
    Lanes squares0 {}, squares1 {};
    int i = 0;

    for (; i + kLanes <= k; i += kLanes)
    {
        const auto a = load (first + i);
        const auto b = load (second + i);
        squares0 += a * a;
        squares1 += b * b;
    }

    std::array<float, 2> s { totalOf (squares0), totalOf (squares1) };

    for (; i < k; ++i)
    {
        s[0] += first[i] * first[i];
        s[1] += second[i] * second[i];
    }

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
