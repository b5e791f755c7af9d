// The processor's block path against the matrix written out one sample at a time.
#include "ProcessorRig.h"
#include "fixtures/FixtureDescription.h"

#include <gtest/gtest.h>

#include <random>

using namespace varnel;

namespace
{
struct ReferenceMatrix
{
    juce::SmoothedValue<float> inMid, inSide, outMid, outSide, bypass, ms;

    explicit ReferenceMatrix (const VarnelProcessor& p, double rate)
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

    // No hosted plug-in and no latency: every delay is zero.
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
            const auto mix = ms.getNextValue();
            const auto w0 = (l + mix * ((l + r) * 0.5f - l)) * inMid.getNextValue();
            const auto w1 = (r + mix * ((l - r) * 0.5f - r)) * inSide.getNextValue();
            const auto m = w0 * outMid.getNextValue();
            const auto s = w1 * outSide.getNextValue();
            const auto b = bypass.getNextValue();
            const auto lo = m + mix * s;
            const auto ro = s + mix * (m - 2.0f * s);
            left[i] = b == 1.0f ? l : lo + b * (l - lo);
            right[i] = b == 1.0f ? r : ro + b * (r - ro);
        }
    }
};

// Nothing hosted, the halves run in one pass; a hosted plug-in that changes no bit (the
// gain fixture at 0 dB) has them run apart, around its call.
void expectBlockPathEqualsReference (bool hosted)
{
    for (const unsigned seed : { 1u, 2u, 3u })
    {
        std::mt19937 random (seed);
        varnel::test::ProcessorRig rig;
        const int blockSize = 64 << (seed % 3);
        rig.prepare (44100.0, blockSize);

        if (hosted)
        {
            ASSERT_TRUE (varnel::test::loadAndWait (*rig.processor, varnel::test::fixture ("Fixture Gain"), varnel::Mode::stereo));
        }

        ReferenceMatrix reference (*rig.processor, 44100.0);

        const auto input = varnel::test::makeStereoSignal (60000, 44100.0);
        juce::AudioBuffer<float> actual (input), expected (input);
        juce::MidiBuffer midi;
        const char* ids[] = { "in_mid", "in_side", "out_mid", "out_side", "listen", "bypass", "ms" };

        for (int p = 0; p < input.getNumSamples();)
        {
            // Sometimes a change, often a long still stretch.
            if (random() % 4 == 0)
            {
                auto& param = rig.param (ids[random() % 7]);
                param.setValueNotifyingHost ((float) (random() % 1000) / 999.0f);
            }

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

TEST (ReferenceModel, BlockPathEqualsSampleBySamplePath)
{
    expectBlockPathEqualsReference (false);
}

TEST (ReferenceModel, BlockPathAroundAHostedCallEqualsSampleBySamplePath)
{
    expectBlockPathEqualsReference (true);
}
} // namespace
