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

template <Mix mixKind, int inRamp>
inline void encodeSample (float l, float r, const float* mix, const float* gm, const float* gs, int i,
                          float& w0, float& w1) noexcept
{
    const auto x = mixAt<mixKind> (mix, i);
    w0 = (l + x * ((l + r) * 0.5f - l)) * gm[(inRamp & rampsMid) != 0 ? i : 0];
    w1 = (r + x * ((l - r) * 0.5f - r)) * gs[(inRamp & rampsSide) != 0 ? i : 0];
}

template <Mix mixKind, bool rampGains, bool withDry>
inline void decodeSample (float w0, float w1, const float* mixDelayed, const float* gom, const float* gos,
                          const float* byp, const float* dryL, const float* dryR, int i,
                          float& outL, float& outR) noexcept
{
    const auto m = w0 * gom[rampGains ? i : 0];
    const auto s = w1 * gos[rampGains ? i : 0];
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
    for (int i = 0; i < k; ++i)
        encodeSample<mixKind, inRamp> (left[i], right[i], mix, gm, gs, i, work0[i], work1[i]);
}

template <Mix mixKind, bool rampGains, bool withDry>
void decode (const float* __restrict work0, const float* __restrict work1, const float* __restrict mixDelayed,
             const float* __restrict gom, const float* __restrict gos, const float* __restrict byp,
             const float* __restrict dryL, const float* __restrict dryR,
             float* __restrict left, float* __restrict right, int k) noexcept
{
    for (int i = 0; i < k; ++i)
        decodeSample<mixKind, rampGains, withDry> (work0[i], work1[i], mixDelayed, gom, gos, byp, dryL, dryR, i, left[i], right[i]);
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

template <Mix mixKind, bool rampOut, bool withDry>
void runDecode (const Args& a) noexcept
{
    decode<mixKind, rampOut, withDry> (a.work0, a.work1, a.mixDelayed, a.gom, a.gos, a.byp, a.dryL, a.dryR, a.left, a.right, a.k);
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
Pass pickEncode (int inRamp) noexcept
{
    switch (inRamp)
    {
        case 0:
            return runEncode<mixKind, 0>;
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
Pass pickDecode (bool rampOut, bool withDry) noexcept
{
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

Pass encoder (Mix kind, int inRamp) noexcept
{
    return byMix (kind, [=] (auto k)
                  { return pickEncode<decltype (k)::value> (inRamp); });
}

Pass decoder (Mix kind, bool rampOut, bool withDry) noexcept
{
    return byMix (kind, [=] (auto k)
                  { return pickDecode<decltype (k)::value> (rampOut, withDry); });
}

// Eight lanes each hold one value of the chain; eight additions of the step bring
// every lane to the value eight places on, with the same roundings as the plain loop.
void chainValues (float* dest, float start, float step, int n) noexcept
{
    typedef float Lanes __attribute__ ((vector_size (32)));
    constexpr int width = 8;
    auto v = start;
    int i = 0;

    for (; i < n && i < width; ++i)
        dest[i] = v = v + step;

    if (n >= 2 * width)
    {
        Lanes lanes;
        __builtin_memcpy (&lanes, dest, sizeof (lanes));
        const Lanes steps = { step, step, step, step, step, step, step, step };

        // Two groups a turn, for fewer loop instructions per value.
        for (; i + 2 * width <= n; i += 2 * width)
        {
            for (int r = 0; r < width; ++r)
                lanes += steps;

            __builtin_memcpy (dest + i, &lanes, sizeof (lanes));

            for (int r = 0; r < width; ++r)
                lanes += steps;

            __builtin_memcpy (dest + i + width, &lanes, sizeof (lanes));
        }

        if (i + width <= n)
        {
            for (int r = 0; r < width; ++r)
                lanes += steps;

            __builtin_memcpy (dest + i, &lanes, sizeof (lanes));
            i += width;
        }

        v = dest[i - 1];
    }

    for (; i < n; ++i)
        dest[i] = v = v + step;
}

void fillValues (float* dest, float value, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        dest[i] = value;
}
