// The processor's block path against the matrix written out one sample at a time.
#include "ProcessorRig.h"
#include "fixtures/FixtureDescription.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>

using namespace varnel;

namespace
{
/** The matrix one sample at a time. At a mix of exactly 1 it is Mid and Side themselves
    and decodes to exactly m + s and m - s; at exactly 0 left and right pass as they are
    (which the mix's products give too, for finite input). With nothing hosted, each
    input gain and its output gain apply as one product; around a hosted call, one
    after the other. */
struct ReferenceMatrix
{
    juce::SmoothedValue<float> inMid, inSide, outMid, outSide, bypass, ms;
    bool fused;

    ReferenceMatrix (const VarnelProcessor& p, double rate, bool nothingHosted)
        : fused (nothingHosted)
    {
        const auto steps = (int) std::floor (rate * 0.02);
        auto& tree = const_cast<VarnelProcessor&> (p).getValueTreeState();
        auto start = [&] (juce::SmoothedValue<float>& s, float v)
        {
            s.reset (steps);
            s.setCurrentAndTargetValue (v);
        };
        start (inMid, varnel::gainFromDb (*tree.getRawParameterValue ("in_mid")));
        start (inSide, varnel::gainFromDb (*tree.getRawParameterValue ("in_side")));
        start (outMid, varnel::gainFromDb (*tree.getRawParameterValue ("out_mid")));
        start (outSide, varnel::gainFromDb (*tree.getRawParameterValue ("out_side")));
        start (bypass, *tree.getRawParameterValue ("bypass") > 0.5f ? 1.0f : 0.0f);
        start (ms, *tree.getRawParameterValue ("ms") > 0.5f ? 1.0f : 0.0f);
    }

    // No latency: every delay is zero.
    void processChunk (VarnelProcessor& p, float* left, float* right, int k)
    {
        auto& tree = p.getValueTreeState();
        auto value = [&] (const char* id)
        { return tree.getRawParameterValue (id)->load(); };

        ms.setTargetValue (value ("ms") > 0.5f ? 1.0f : 0.0f);
        inMid.setTargetValue (varnel::gainFromDb (value ("in_mid")));
        inSide.setTargetValue (varnel::gainFromDb (value ("in_side")));
        const auto listen = juce::roundToInt (value ("listen"));
        outMid.setTargetValue (listen == 2 ? 0.0f : varnel::gainFromDb (value ("out_mid")));
        outSide.setTargetValue (listen == 1 ? 0.0f : varnel::gainFromDb (value ("out_side")));
        bypass.setTargetValue (value ("bypass") > 0.5f ? 1.0f : 0.0f);

        for (int i = 0; i < k; ++i)
        {
            const auto l = left[i], r = right[i];
            const auto x = ms.getNextValue();
            const auto gm = inMid.getNextValue(), gs = inSide.getNextValue();
            const auto gom = outMid.getNextValue(), gos = outSide.getNextValue();
            const auto t0 = (l + r) * 0.5f, t1 = (l - r) * 0.5f;
            const auto w0 = x == 1.0f ? t0 : (x == 0.0f ? l : l + x * (t0 - l));
            const auto w1 = x == 1.0f ? t1 : (x == 0.0f ? r : r + x * (t1 - r));
            const auto m = fused ? w0 * (gm * gom) : (w0 * gm) * gom;
            const auto s = fused ? w1 * (gs * gos) : (w1 * gs) * gos;
            const auto b = bypass.getNextValue();
            const auto lo = x == 0.0f ? m : m + x * s;
            const auto ro = x == 1.0f ? m - s : (x == 0.0f ? s : s + x * (m - 2.0f * s));
            left[i] = b == 1.0f ? l : lo + b * (l - lo);
            right[i] = b == 1.0f ? r : ro + b * (r - ro);
        }
    }
};

using Changes = std::function<void (std::mt19937&, varnel::test::ProcessorRig&)>;

// Nothing hosted, the halves run in one pass; a hosted plug-in that changes no bit (the
// gain fixture at 0 dB) has them run apart, around its call. Host blocks of any length
// cut the ramps anywhere; the changes come before each host block.
void expectBlockPathEqualsReference (bool hosted, const Changes& change, const std::vector<std::pair<const char*, float>>& start = {})
{
    for (const unsigned seed : { 1u, 2u, 3u })
    {
        std::mt19937 random (seed);
        varnel::test::ProcessorRig rig;
        const int blockSize = 64 << (seed % 3);

        for (const auto& [id, value] : start)
            rig.set (id, value);

        rig.prepare (44100.0, blockSize);

        if (hosted)
        {
            ASSERT_TRUE (varnel::test::loadAndWait (*rig.processor, varnel::test::fixture ("Fixture Gain"), varnel::Mode::stereo));
        }

        ReferenceMatrix reference (*rig.processor, 44100.0, ! hosted);

        const auto input = varnel::test::makeStereoSignal (60000, 44100.0);
        juce::AudioBuffer<float> actual (input), expected (input);
        juce::MidiBuffer midi;

        for (int p = 0; p < input.getNumSamples();)
        {
            change (random, rig);
            const auto n = juce::jmin ((int) (random() % 700) + 1, input.getNumSamples() - p);
            juce::AudioBuffer<float> view (actual.getArrayOfWritePointers(), 2, p, n);
            rig.processor->processBlock (view, midi);

            for (int c = 0; c < n; c += blockSize)
                reference.processChunk (*rig.processor, expected.getWritePointer (0, p + c), expected.getWritePointer (1, p + c),
                                        juce::jmin (blockSize, n - c));
            p += n;
        }

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < input.getNumSamples(); ++i)
                ASSERT_EQ (actual.getSample (ch, i), expected.getSample (ch, i)) << "seed " << seed << " channel " << ch << " sample " << i;
    }
}

// Sometimes a change of any parameter, often a long still stretch.
void anyChange (std::mt19937& random, varnel::test::ProcessorRig& rig)
{
    const char* ids[] = { "in_mid", "in_side", "out_mid", "out_side", "listen", "bypass", "ms" };

    if (random() % 4 == 0)
        rig.param (ids[random() % 7]).setValueNotifyingHost ((float) (random() % 1000) / 999.0f);
}

TEST (ReferenceModel, BlockPathEqualsSampleBySamplePath)
{
    expectBlockPathEqualsReference (false, anyChange);
}

TEST (ReferenceModel, BlockPathAroundAHostedCallEqualsSampleBySamplePath)
{
    expectBlockPathEqualsReference (true, anyChange);
}

// Each parameter's ramp on its own, and all four gains at once: new targets often enough
// that ramps are cut and restarted, between values the ramp's kernels meet (a gain at
// 0 dB, off, or between; M/S and bypass at their ends and between). The gains start
// away from 0 dB, so that the wet signal is not the dry one.
TEST (ReferenceModel, EveryRampEqualsSampleBySamplePath)
{
    struct Ramp
    {
        const char* name;
        std::vector<const char*> ids;
        std::vector<float> values; // in the parameters' own units
    };

    const Ramp ramps[] = {
        { "in Mid", { "in_mid" }, { -6.0f, 0.0f, 3.5f, -100.0f } },
        { "in Side", { "in_side" }, { -6.0f, 0.0f, 3.5f, -100.0f } },
        { "out Mid", { "out_mid" }, { -6.0f, 0.0f, 3.5f, -100.0f } },
        { "out Side", { "out_side" }, { -6.0f, 0.0f, 3.5f, -100.0f } },
        { "all four gains", { "in_mid", "in_side", "out_mid", "out_side" }, { -6.0f, 0.0f, 3.5f, -100.0f } },
        { "Listen", { "listen" }, { 0.0f, 1.0f, 2.0f } },
        { "Bypass", { "bypass" }, { 1.0f, 0.0f } },
        { "M/S", { "ms" }, { 0.0f, 1.0f } },
    };

    for (const auto& ramp : ramps)
    {
        for (const auto hosted : { false, true })
        {
            SCOPED_TRACE (testing::Message() << ramp.name << (hosted ? ", around a hosted call" : ", nothing hosted"));
            expectBlockPathEqualsReference (hosted, [&ramp] (std::mt19937& random, varnel::test::ProcessorRig& rig)
                                            {
                                                if (random() % 3 != 0)
                                                    return;

                                                for (const auto* id : ramp.ids)
                                                    rig.set (id, ramp.values[random() % ramp.values.size()]); },
                                            { { "in_mid", -3.0f }, { "in_side", 1.5f }, { "out_mid", 2.0f }, { "out_side", -4.5f } });
        }
    }
}
} // namespace
