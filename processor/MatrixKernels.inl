// The matrix kernels, compiled once for the baseline instruction set and once for
// AVX (see MatrixKernels.cpp). Plain adds and products only: no contraction into
// fused multiply-adds, so both builds give the same bits.

// The matrix loops take restrict-qualified arguments so that the compiler can
// vectorise them; a constant gain is passed as a step of 0 over a one-value array,
// which gives exactly the per-sample arithmetic. The mix is per sample, one value,
// or known to be 1, where dropping the product by it changes no bit.
template <Mix kind>
inline float mixAt (const float* mix, int i) noexcept
{
    if constexpr (kind == Mix::one)
        return 1.0f;
    else
        return mix[kind == Mix::ramp ? i : 0];
}

// Gains resting at exactly 1: their products change no bit (a product's flushed
// subnormal is a zero to every later step) and are left out.
constexpr int unityGains = 4;

template <int gains>
inline float gainAt (const float* g, int i, int rampFlag) noexcept
{
    if constexpr ((gains & unityGains) != 0)
        return 1.0f;
    else
        return g[(gains & rampFlag) != 0 ? i : 0];
}

template <Mix mixKind, int inRamp>
inline void encodeSample (float l, float r, const float* mix, const float* gm, const float* gs, int i,
                          float& w0, float& w1) noexcept
{
    const auto x = mixAt<mixKind> (mix, i);
    w0 = (l + x * ((l + r) * 0.5f - l)) * gainAt<inRamp> (gm, i, rampsMid);
    w1 = (r + x * ((l - r) * 0.5f - r)) * gainAt<inRamp> (gs, i, rampsSide);
}

template <Mix mixKind, bool rampGains, bool withDry, bool unity = false>
inline void decodeSample (float w0, float w1, const float* mixDelayed, const float* gom, const float* gos,
                          const float* byp, const float* dryL, const float* dryR, int i,
                          float& outL, float& outR) noexcept
{
    const auto m = unity ? w0 : w0 * gom[rampGains ? i : 0];
    const auto s = unity ? w1 : w1 * gos[rampGains ? i : 0];
    const auto d = mixAt<mixKind> (mixDelayed, i);
    const auto l = m + d * s;
    const auto r = s + d * (m - 2.0f * s);

    if constexpr (withDry)
    {
        // Fully bypassed is the dry signal exactly, whatever the wet side holds.
        const auto b = byp[rampGains ? i : 0];
        const auto fadedL = l + b * (dryL[i] - l);
        const auto fadedR = r + b * (dryR[i] - r);
        outL = b == 1.0f ? dryL[i] : fadedL;
        outR = b == 1.0f ? dryR[i] : fadedR;
    }
    else
    {
        (void) byp;
        (void) dryL;
        (void) dryR;
        outL = l;
        outR = r;
    }
}

template <Mix mixKind, int inRamp>
void encode (const float* __restrict left, const float* __restrict right, const float* __restrict mix,
             const float* __restrict gm, const float* __restrict gs,
             float* __restrict work0, float* __restrict work1, int k) noexcept
{
#pragma GCC unroll 4
    for (int i = 0; i < k; ++i)
        encodeSample<mixKind, inRamp> (left[i], right[i], mix, gm, gs, i, work0[i], work1[i]);
}

template <Mix mixKind, bool rampGains, bool withDry, bool unity>
void decode (const float* __restrict work0, const float* __restrict work1, const float* __restrict mixDelayed,
             const float* __restrict gom, const float* __restrict gos, const float* __restrict byp,
             const float* __restrict dryL, const float* __restrict dryR,
             float* __restrict left, float* __restrict right, int k) noexcept
{
#pragma GCC unroll 4
    for (int i = 0; i < k; ++i)
        decodeSample<mixKind, rampGains, withDry, unity> (work0[i], work1[i], mixDelayed, gom, gos, byp, dryL, dryR, i, left[i], right[i]);
}

/** Both halves in one pass, for when no hosted call sits between them. The host's
    channels are read and written in place, so they cannot be restrict-qualified. */
template <Mix mixKind, int inRamp, bool rampOut, bool withDry>
void encodeDecode (float* left, float* right, const float* __restrict mix, const float* __restrict mixDelayed,
                   const float* __restrict gm, const float* __restrict gs,
                   const float* __restrict gom, const float* __restrict gos, const float* __restrict byp,
                   const float* __restrict dryL, const float* __restrict dryR, int k) noexcept
{
#if defined(__GNUC__) && ! defined(__clang__)
#pragma GCC ivdep
#elif defined(__clang__)
#pragma clang loop vectorize(enable)
#endif
    for (int i = 0; i < k; ++i)
    {
        float w0, w1;
        encodeSample<mixKind, inRamp> (left[i], right[i], mix, gm, gs, i, w0, w1);
        decodeSample<mixKind, rampOut, withDry> (w0, w1, mixDelayed, gom, gos, byp, dryL, dryR, i, left[i], right[i]);
    }
}

template <Mix mixKind, int inRamp, bool rampOut, bool withDry>
void runFused (const Args& a) noexcept
{
    encodeDecode<mixKind, inRamp, rampOut, withDry> (a.left, a.right, a.mix, a.mixDelayed, a.gm, a.gs, a.gom, a.gos, a.byp, a.dryL, a.dryR, a.k);
}

template <Mix mixKind, int inRamp>
void runEncode (const Args& a) noexcept
{
    encode<mixKind, inRamp> (a.left, a.right, a.mix, a.gm, a.gs, a.work0, a.work1, a.k);
}

template <Mix mixKind, bool rampOut, bool withDry, bool unity = false>
void runDecode (const Args& a) noexcept
{
    decode<mixKind, rampOut, withDry, unity> (a.work0, a.work1, a.mixDelayed, a.gom, a.gos, a.byp, a.dryL, a.dryR, a.left, a.right, a.k);
}

template <Mix mixKind, int inRamp>
constexpr Pass fusedOf (bool rampOut, bool withDry) noexcept
{
    return rampOut ? (withDry ? runFused<mixKind, inRamp, true, true> : runFused<mixKind, inRamp, true, false>)
                   : (withDry ? runFused<mixKind, inRamp, false, true> : runFused<mixKind, inRamp, false, false>);
}

template <Mix mixKind>
Pass pickFused (int inRamp, bool rampOut, bool withDry) noexcept
{
    switch (inRamp)
    {
        case 0:
            return fusedOf<mixKind, 0> (rampOut, withDry);
        case rampsMid:
            return fusedOf<mixKind, rampsMid> (rampOut, withDry);
        case rampsSide:
            return fusedOf<mixKind, rampsSide> (rampOut, withDry);
        default:
            break;
    }

    return fusedOf<mixKind, rampsMid | rampsSide> (rampOut, withDry);
}

template <Mix mixKind>
Pass pickEncode (int inRamp, bool unity) noexcept
{
    switch (inRamp)
    {
        case 0:
            return unity ? runEncode<mixKind, unityGains> : runEncode<mixKind, 0>;
        case rampsMid:
            return runEncode<mixKind, rampsMid>;
        case rampsSide:
            return runEncode<mixKind, rampsSide>;
        default:
            break;
    }

    return runEncode<mixKind, rampsMid | rampsSide>;
}

template <Mix mixKind>
Pass pickDecode (bool rampOut, bool withDry, bool unity) noexcept
{
    if (unity && ! rampOut)
        return withDry ? runDecode<mixKind, false, true, true> : runDecode<mixKind, false, false, true>;

    static constexpr Pass table[] = {
        runDecode<mixKind, false, false>,
        runDecode<mixKind, false, true>,
        runDecode<mixKind, true, false>,
        runDecode<mixKind, true, true>,
    };
    return table[(rampOut ? 2 : 0) + (withDry ? 1 : 0)];
}

template <typename Picker>
Pass byMix (Mix kind, Picker&& pick) noexcept
{
    switch (kind)
    {
        case Mix::ramp:
            return pick (std::integral_constant<Mix, Mix::ramp>());
        case Mix::held:
            return pick (std::integral_constant<Mix, Mix::held>());
        case Mix::one:
            break;
    }

    return pick (std::integral_constant<Mix, Mix::one>());
}

Pass fused (Mix kind, int inRamp, bool rampOut, bool withDry) noexcept
{
    return byMix (kind, [=] (auto k)
                  { return pickFused<decltype (k)::value> (inRamp, rampOut, withDry); });
}

Pass encoder (Mix kind, int inRamp, bool unity) noexcept
{
    return byMix (kind, [=] (auto k)
                  { return pickEncode<decltype (k)::value> (inRamp, unity); });
}

Pass decoder (Mix kind, bool rampOut, bool withDry, bool unity) noexcept
{
    return byMix (kind, [=] (auto k)
                  { return pickDecode<decltype (k)::value> (rampOut, withDry, unity); });
}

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
    typedef float Lanes __attribute__ ((vector_size (32)));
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
    typedef float Lanes __attribute__ ((vector_size (32)));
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
