// The matrix kernels, compiled once for the baseline instruction set and once for
// AVX (see MatrixKernels.cpp). Plain adds and products only: no contraction into
// fused multiply-adds, so both builds give the same bits.

// Each kernel runs one step eight lanes at a time in vector registers, then one sample
// at a time for the rest: the same operations in the same order on every sample, so
// lanes and tail give the per-sample path's bits. A value that moves over the chunk is
// read per sample, one that holds is read once. The mix at exactly 1 is Mid and Side
// themselves and the decoding exactly m + s and m - s; a gain resting at exactly 1 is
// left out (its product changes no bit).
typedef float Lanes __attribute__ ((vector_size (32)));
constexpr int kWidth = 8;

template <typename T>
inline T load (const float* p, int i) noexcept
{
    if constexpr (std::is_same_v<T, float>)
    {
        return p[i];
    }
    else
    {
        T v;
        __builtin_memcpy (&v, p + i, sizeof (v));
        return v;
    }
}

template <typename T>
inline void store (float* p, int i, T v) noexcept
{
    if constexpr (std::is_same_v<T, float>)
        p[i] = v;
    else
        __builtin_memcpy (p + i, &v, sizeof (v));
}

/** A value per sample, or the one held over the chunk. */
template <typename T, bool moves>
inline T valueAt (const float* p, int i, float held) noexcept
{
    if constexpr (moves)
        return load<T> (p, i);
    else if constexpr (std::is_same_v<T, float>)
        return held;
    else
        return T {} + held;
}

/** The values that hold over a chunk, read before its loop. */
struct Held
{
    float mix, mixDelayed, gm, gs, gom, gos, byp;

    explicit Held (const Args& a) noexcept
        : mix (a.mix[0])
        , mixDelayed (a.mixDelayed[0])
        , gm (a.gm[0])
        , gs (a.gs[0])
        , gom (a.gom[0])
        , gos (a.gos[0])
        , byp (a.byp[0])
    {
    }
};

template <typename T, Mix kind>
inline void encodeMix (T l, T r, T x, T& w0, T& w1) noexcept
{
    const auto t0 = (l + r) * 0.5f;
    const auto t1 = (l - r) * 0.5f;

    if constexpr (kind == Mix::one)
    {
        w0 = t0;
        w1 = t1;
    }
    else if constexpr (kind == Mix::zero)
    {
        w0 = l;
        w1 = r;
    }
    else
    {
        const auto ends = x == 1.0f;
        w0 = ends ? t0 : l + x * (t0 - l);
        w1 = ends ? t1 : r + x * (t1 - r);
    }
}

template <typename T, Mix kind>
inline void decodeMix (T m, T s, T d, T& outL, T& outR) noexcept
{
    if constexpr (kind == Mix::one)
    {
        outL = m + s;
        outR = m - s;
    }
    else if constexpr (kind == Mix::zero)
    {
        outL = m;
        outR = s;
    }
    else
    {
        outL = m + d * s;
        outR = d == 1.0f ? m - s : s + d * (m - 2.0f * s);
    }
}

// Fully bypassed is the dry signal exactly, whatever the wet side holds.
template <typename T>
inline T faded (T wet, T dry, T b) noexcept
{
    return b == 1.0f ? dry : wet + b * (dry - wet);
}

template <typename T, int outRamp, bool withDry>
inline void putOut (const Args& a, const Held& h, int i, T outL, T outR) noexcept
{
    if constexpr (withDry)
    {
        const auto b = valueAt<T, (outRamp & rampsBypass) != 0> (a.byp, i, h.byp);
        outL = faded (outL, load<T> (a.dryL, i), b);
        outR = faded (outR, load<T> (a.dryR, i), b);
    }

    store (a.left, i, outL);
    store (a.right, i, outR);
}

/** x times the product of the gains that move, the others being exactly 1. */
template <typename T, bool inMoves, bool outMoves>
inline T scaled (T x, const float* in, const float* out, int i) noexcept
{
    if constexpr (inMoves && outMoves)
        return x * (load<T> (in, i) * load<T> (out, i));
    else if constexpr (inMoves)
        return x * load<T> (in, i);
    else if constexpr (outMoves)
        return x * load<T> (out, i);
    else
        return x;
}

/** Both halves in one pass, for when no hosted call sits between them: the input and
    output gains apply as one product. */
template <typename T, Mix kind, int inRamp, int outRamp, bool withDry, bool unity>
inline void fusedStep (const Args& a, const Held& h, int i) noexcept
{
    constexpr auto ramps = kind == Mix::ramp;
    T m, s;
    encodeMix<T, kind> (load<T> (a.left, i), load<T> (a.right, i), valueAt<T, ramps> (a.mix, i, h.mix), m, s);

    constexpr auto outMoves = (outRamp & rampsOut) != 0;

    if constexpr (! unity)
    {
        m = m * (valueAt<T, (inRamp & rampsMid) != 0> (a.gm, i, h.gm) * valueAt<T, outMoves> (a.gom, i, h.gom));
        s = s * (valueAt<T, (inRamp & rampsSide) != 0> (a.gs, i, h.gs) * valueAt<T, outMoves> (a.gos, i, h.gos));
    }
    else
    {
        // Every gain that holds is exactly 1: a product with it is the moving one alone.
        m = scaled<T, (inRamp & rampsMid) != 0, outMoves> (m, a.gm, a.gom, i);
        s = scaled<T, (inRamp & rampsSide) != 0, outMoves> (s, a.gs, a.gos, i);
    }

    T outL, outR;
    decodeMix<T, kind> (m, s, valueAt<T, ramps> (a.mixDelayed, i, h.mixDelayed), outL, outR);
    putOut<T, outRamp, withDry> (a, h, i, outL, outR);
}

template <typename T, Mix kind, int inRamp, bool unity>
inline void encodeStep (const Args& a, const Held& h, int i) noexcept
{
    T w0, w1;
    encodeMix<T, kind> (load<T> (a.left, i), load<T> (a.right, i), valueAt<T, kind == Mix::ramp> (a.mix, i, h.mix), w0, w1);

    if constexpr (! unity)
    {
        w0 = w0 * valueAt<T, (inRamp & rampsMid) != 0> (a.gm, i, h.gm);
        w1 = w1 * valueAt<T, (inRamp & rampsSide) != 0> (a.gs, i, h.gs);
    }

    store (a.work0, i, w0);
    store (a.work1, i, w1);
}

template <typename T, Mix kind, int outRamp, bool withDry, bool unity>
inline void decodeStep (const Args& a, const Held& h, int i) noexcept
{
    auto m = load<T> (a.work0, i), s = load<T> (a.work1, i);

    if constexpr (! unity)
    {
        m = m * valueAt<T, (outRamp & rampsOut) != 0> (a.gom, i, h.gom);
        s = s * valueAt<T, (outRamp & rampsOut) != 0> (a.gos, i, h.gos);
    }

    T outL, outR;
    decodeMix<T, kind> (m, s, valueAt<T, kind == Mix::ramp> (a.mixDelayed, i, h.mixDelayed), outL, outR);
    putOut<T, outRamp, withDry> (a, h, i, outL, outR);
}

/** Lanes while a whole group is left, two groups a turn, then single samples. */
template <typename Step>
inline void runSteps (int k, Step&& step) noexcept
{
    int i = 0;

    for (; i + 2 * kWidth <= k; i += 2 * kWidth)
    {
        step (Lanes {}, i);
        step (Lanes {}, i + kWidth);
    }

    if (i + kWidth <= k)
    {
        step (Lanes {}, i);
        i += kWidth;
    }

    for (; i < k; ++i)
        step (0.0f, i);
}

template <Mix kind, int inRamp, int outRamp, bool withDry, bool unity>
void runFused (const Args& args) noexcept
{
    // A copy the stores cannot reach, so that its pointers stay in registers.
    const auto a = args;
    const Held h (a);
    runSteps (a.k, [&] (auto lanes, int i)
              { fusedStep<decltype (lanes), kind, inRamp, outRamp, withDry, unity> (a, h, i); });
}

template <Mix kind, int inRamp, bool unity>
void runEncode (const Args& args) noexcept
{
    const auto a = args;
    const Held h (a);
    runSteps (a.k, [&] (auto lanes, int i)
              { encodeStep<decltype (lanes), kind, inRamp, unity> (a, h, i); });
}

template <Mix kind, int outRamp, bool withDry, bool unity>
void runDecode (const Args& args) noexcept
{
    const auto a = args;
    const Held h (a);
    runSteps (a.k, [&] (auto lanes, int i)
              { decodeStep<decltype (lanes), kind, outRamp, withDry, unity> (a, h, i); });
}

// The bypass moves only while the dry signal is mixed in.
template <Mix kind, int inRamp, bool unity>
Pass fusedFor (int outRamp, bool withDry) noexcept
{
    static constexpr Pass dry[] = {
        runFused<kind, inRamp, 0, true, unity>,
        runFused<kind, inRamp, rampsOut, true, unity>,
        runFused<kind, inRamp, rampsBypass, true, unity>,
        runFused<kind, inRamp, rampsOut | rampsBypass, true, unity>,
    };
    static constexpr Pass wet[] = { runFused<kind, inRamp, 0, false, unity>, runFused<kind, inRamp, rampsOut, false, unity> };
    return withDry ? dry[outRamp & 3] : wet[outRamp & rampsOut];
}

template <Mix kind, int inRamp>
Pass fusedOf (int outRamp, bool withDry, bool unity) noexcept
{
    return unity ? fusedFor<kind, inRamp, true> (outRamp, withDry) : fusedFor<kind, inRamp, false> (outRamp, withDry);
}

template <Mix kind>
Pass pickFused (int inRamp, int outRamp, bool withDry, bool unity) noexcept
{
    switch (inRamp)
    {
        case 0:
            return fusedOf<kind, 0> (outRamp, withDry, unity);
        case rampsMid:
            return fusedOf<kind, rampsMid> (outRamp, withDry, unity);
        case rampsSide:
            return fusedOf<kind, rampsSide> (outRamp, withDry, unity);
        default:
            break;
    }

    return fusedOf<kind, rampsMid | rampsSide> (outRamp, withDry, unity);
}

template <Mix kind>
Pass pickEncode (int inRamp, bool unity) noexcept
{
    switch (inRamp)
    {
        case 0:
            return unity ? runEncode<kind, 0, true> : runEncode<kind, 0, false>;
        case rampsMid:
            return runEncode<kind, rampsMid, false>;
        case rampsSide:
            return runEncode<kind, rampsSide, false>;
        default:
            break;
    }

    return runEncode<kind, rampsMid | rampsSide, false>;
}

template <Mix kind>
Pass pickDecode (int outRamp, bool withDry, bool unity) noexcept
{
    if (unity && outRamp == 0)
        return withDry ? runDecode<kind, 0, true, true> : runDecode<kind, 0, false, true>;

    static constexpr Pass dry[] = {
        runDecode<kind, 0, true, false>,
        runDecode<kind, rampsOut, true, false>,
        runDecode<kind, rampsBypass, true, false>,
        runDecode<kind, rampsOut | rampsBypass, true, false>,
    };
    static constexpr Pass wet[] = { runDecode<kind, 0, false, false>, runDecode<kind, rampsOut, false, false> };
    return withDry ? dry[outRamp & 3] : wet[outRamp & rampsOut];
}

template <typename Picker>
Pass byMix (Mix kind, Picker&& pick) noexcept
{
    switch (kind)
    {
        case Mix::ramp:
            return pick (std::integral_constant<Mix, Mix::ramp>());
        case Mix::zero:
            return pick (std::integral_constant<Mix, Mix::zero>());
        case Mix::one:
            break;
    }

    return pick (std::integral_constant<Mix, Mix::one>());
}

Pass fused (Mix kind, int inRamp, int outRamp, bool withDry, bool unity) noexcept
{
    return byMix (kind, [=] (auto k)
                  { return pickFused<decltype (k)::value> (inRamp, outRamp, withDry, unity); });
}

Pass encoder (Mix kind, int inRamp, bool unity) noexcept
{
    return byMix (kind, [=] (auto k)
                  { return pickEncode<decltype (k)::value> (inRamp, unity); });
}

Pass decoder (Mix kind, int outRamp, bool withDry, bool unity) noexcept
{
    return byMix (kind, [=] (auto k)
                  { return pickDecode<decltype (k)::value> (outRamp, withDry, unity); });
}
