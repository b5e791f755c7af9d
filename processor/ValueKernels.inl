// The value kernels beside the matrix (see MatrixKernels.cpp): a smoother's chunk of
// values, the finite check and fills, built for both instruction sets as the matrix is,
// on its lane vectors.

// Inside one binade every float is a multiple of one spacing u, so while the chain
// stays inside it each addition adds the same rounded increment d = round (step / u) * u
// and the values are exactly start + j * d. A run of them is filled eight lanes at a
// time, moving by 8 * d, which is exact too. The run ends where the unrounded sum
// would leave the binade; ties, tiny or huge magnitudes and short runs take the plain
// addition, so every value has the roundings of the one-at-a-time loop.
struct BinadeRun
{
    float increment = 0.0f;
    int length = 0;
};

/** 2 to the power e, for e in the normal range. */
inline double powerOfTwo (int e) noexcept
{
    const auto bits = (unsigned long long) (e + 1023) << 52;
    double d;
    __builtin_memcpy (&d, &bits, sizeof (d));
    return d;
}

inline BinadeRun binadeRun (float value, float step, int limit) noexcept
{
    unsigned int bits;
    __builtin_memcpy (&bits, &value, sizeof (bits));
    const auto e = (int) ((bits >> 23) & 0xff) - 127; // |value| lies in [lo, hi)

    // Far from the subnormals, so flushing them to zero changes nothing here.
    if (e < -100 || e > 100 || ! (std::fabs (step) < 0x1p100f))
        return {};

    const double lo = powerOfTwo (e), hi = powerOfTwo (e + 1), u = powerOfTwo (e - 23);
    const auto negative = (bits >> 31) != 0;
    const double a = std::fabs ((double) value);

    // The step as it moves the magnitude; rounding is symmetric in sign.
    const double s = negative ? -(double) step : (double) step;
    const double units = s * powerOfTwo (23 - e);
    const double q = std::nearbyint (units);

    if (std::fabs (units - q) == 0.5 || std::fabs (q) > 0x1p23)
        return {};

    if (q == 0.0)
    {
        // The sum rounds back to the value, also at the binade's floor while the step
        // is below half the finer spacing beneath it.
        if (s >= 0.0 || a > lo || -s <= u / 4.0)
            return { 0.0f, limit };

        return {};
    }

    // Step j, from a + (j - 1) d, stays on the grid while its unrounded sum stays in
    // [lo, hi] (landing on hi is exact too). These sums are exact in double, and so is
    // the floor of room / |d|: a quotient short of an integer is short by more than
    // its rounding.
    const double d = q * u;
    const double room = q > 0.0 ? hi - a - s : a + s - lo;

    if (room < 0.0)
        return {};

    const auto length = std::min ((long long) (room / std::fabs (d)) + 1, (long long) limit);
    return { (float) (negative ? -d : d), (int) length };
}

/** dest[j] = start + (j + 1) * increment, for a run where each of those is exact. */
inline void fillRun (float* dest, float start, float increment, int n) noexcept
{
    constexpr int width = 8;
    const Lanes first = { 1, 2, 3, 4, 5, 6, 7, 8 };
    const auto group = (float) width * increment;
    auto a = start + first * increment;
    auto b = a + group, c = b + group, d = c + group;
    const auto stride = 4.0f * group;
    int i = 0;

    for (; i + 4 * width <= n; i += 4 * width)
    {
        __builtin_memcpy (dest + i, &a, sizeof (Lanes));
        __builtin_memcpy (dest + i + width, &b, sizeof (Lanes));
        __builtin_memcpy (dest + i + 2 * width, &c, sizeof (Lanes));
        __builtin_memcpy (dest + i + 3 * width, &d, sizeof (Lanes));
        a += stride;
        b += stride;
        c += stride;
        d += stride;
    }

    // What is left is under four groups; their first lanes are a, b and c.
    const auto rest = (n - i) / width;

    if (rest > 0)
        __builtin_memcpy (dest + i, &a, sizeof (Lanes));

    if (rest > 1)
        __builtin_memcpy (dest + i + width, &b, sizeof (Lanes));

    if (rest > 2)
        __builtin_memcpy (dest + i + 2 * width, &c, sizeof (Lanes));

    i += rest * width;

    for (; i < n; ++i)
        dest[i] = start + (float) (i + 1) * increment;
}

void chainValues (float* dest, float start, float step, int n) noexcept
{
    auto v = start;
    int i = 0, misses = 0;

    while (i < n)
    {
        const auto run = binadeRun (v, step, n - i);

        if (run.length < 16)
        {
            // Runs this short need steps so large that 8 d might not be exact. A chain
            // that starts on a binade's edge needs one plain step; one that keeps
            // finding no run takes more before looking again, to spread the look's cost.
            const auto steps = run.length > 0 ? run.length : (misses++ == 0 ? 1 : 32);

            for (int end = std::min (n, i + steps); i < end; ++i)
                dest[i] = v = v + step;

            continue;
        }

        misses = 0;
        fillRun (dest + i, v, run.increment, run.length);
        i += run.length;
        v = dest[i - 1];

        // A run ends where the next sum leaves its binade: that step is a plain one.
        if (i < n)
            dest[i++] = v = v + step;
    }
}

// Zero times a finite value is zero, times an infinity or a NaN it is NaN, and every
// later product keeps the NaN: one product a value, four accumulators a channel for the
// products' latency. Two channels go in one pass.
template <bool pair>
bool finiteValues (const float* first, const float* second, int n) noexcept
{
    constexpr int width = 8;
    Lanes a {}, b {}, c {}, d {}, e {}, f {}, g {}, h {};
    int i = 0;

    for (; i + 4 * width <= n; i += 4 * width)
    {
        Lanes p, q, r, t;
        __builtin_memcpy (&p, first + i, sizeof (p));
        __builtin_memcpy (&q, first + i + width, sizeof (q));
        __builtin_memcpy (&r, first + i + 2 * width, sizeof (r));
        __builtin_memcpy (&t, first + i + 3 * width, sizeof (t));
        a *= p;
        b *= q;
        c *= r;
        d *= t;

        if constexpr (pair)
        {
            __builtin_memcpy (&p, second + i, sizeof (p));
            __builtin_memcpy (&q, second + i + width, sizeof (q));
            __builtin_memcpy (&r, second + i + 2 * width, sizeof (r));
            __builtin_memcpy (&t, second + i + 3 * width, sizeof (t));
            e *= p;
            f *= q;
            g *= r;
            h *= t;
        }
    }

    auto product = 0.0f;

    for (; i < n; ++i)
    {
        product *= first[i];

        if constexpr (pair)
            product *= second[i];
    }

    const auto lanes = ((a * b) * (c * d)) * ((e * f) * (g * h));

    for (int j = 0; j < width; ++j)
        product *= lanes[j];

    return product == product;
}

void fillValues (float* dest, float value, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        dest[i] = value;
}
