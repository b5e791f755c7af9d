/*
 * Runs known signals through a whole processor and compares the output with computed values, with
 * the input itself or with a second rig. ProcessorRig holds the processor; a test sets parameters,
 * prepares it and runs a buffer. The order carries meaning: a value set before prepare is already
 * in force at the first sample, while one set afterwards is reached by a ramp of kRamp samples, so
 * those tests skip the ramp or check points along it.
 */
#include "ProcessorRig.h"

#include <gtest/gtest.h>

#if JUCE_INTEL
#include <xmmintrin.h>
#endif

using varnel::test::makeConstant;
using varnel::test::makeStereoSignal;
using varnel::test::ProcessorRig;

namespace
{
constexpr double kRate = 48000.0;
constexpr int kRamp = 960; // 20 ms at 48 kHz

// The length comes from a, so b must hold at least as many samples. A fatal assertion here ends
// this helper, not the test that called it, so the caller's later lines still run after a
// mismatch.
void expectBuffersNear (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, float tolerance, int from = 0)
{
    for (int ch = 0; ch < 2; ++ch)
        for (int i = from; i < a.getNumSamples(); ++i)
            ASSERT_NEAR (a.getSample (ch, i), b.getSample (ch, i), tolerance) << "channel " << ch << " sample " << i;
}

TEST (AudioPath, DefaultsGiveTheInputBack)
{
    // 1500 is longer than the 512 samples prepared for, and 1 puts a block boundary at each
    // sample; neither may change the result.
    for (const int hostBlock : { 1, 64, 512, 1500 })
    {
        ProcessorRig rig;
        rig.prepare (kRate, 512);
        const auto input = makeStereoSignal (4000);
        expectBuffersNear (rig.run (input, hostBlock), input, 1e-6f);
    }
}

TEST (AudioPath, UnpreparedProcessorStillRunsTheMatrix)
{
    ProcessorRig rig;
    const auto input = makeStereoSignal (2000);
    expectBuffersNear (rig.run (input, 700), input, 1e-6f);

    // The M/S switch and bypass ramp through the paths that keep their history; once
    // bypassed the output is the input exactly.
    rig.set ("ms", 0.0f);
    rig.set ("bypass", 1.0f);
    const auto longer = makeStereoSignal (40000);
    const auto output = rig.run (longer, 700);

    // Starting at 4096 leaves the ramps room to end before equality has to be exact.
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 4096; i < longer.getNumSamples(); ++i)
            ASSERT_EQ (output.getSample (ch, i), longer.getSample (ch, i)) << "channel " << ch << " sample " << i;
}

TEST (AudioPath, ListenChoices)
{
    struct ListenCase
    {
        bool ms;
        int listen;
        // With left 0.8 and right 0.2, the Side row gives 0.5 * 0.8 - 0.5 * 0.2 = 0.3 on the left
        // output and -0.3 on the right.
        float expectLeftL, expectLeftR, expectRightL, expectRightR; // outputs as L/R coefficients
    };

    const ListenCase cases[] = {
        { true, 1, 0.5f, 0.5f, 0.5f, 0.5f },   // Mid on both sides
        { true, 2, 0.5f, -0.5f, -0.5f, 0.5f }, // Side on the left, minus Side on the right
        { false, 1, 1.0f, 0.0f, 0.0f, 0.0f },  // left only
        { false, 2, 0.0f, 0.0f, 0.0f, 1.0f },  // right only
        { true, 0, 1.0f, 0.0f, 0.0f, 1.0f },
    };

    for (const auto& c : cases)
    {
        ProcessorRig rig;
        rig.set ("ms", c.ms ? 1.0f : 0.0f);
        rig.prepare (kRate, 512);
        // Set after prepare, so the choice fades in and the check starts at kRamp; ms went in
        // before prepare and adds no ramp of its own.
        rig.set ("listen", (float) c.listen);

        const auto input = makeStereoSignal (4096);
        const auto output = rig.run (input);

        for (int i = kRamp; i < input.getNumSamples(); ++i)
        {
            const auto l = input.getSample (0, i), r = input.getSample (1, i);
            ASSERT_NEAR (output.getSample (0, i), c.expectLeftL * l + c.expectLeftR * r, 1e-6f) << "ms " << c.ms << " listen " << c.listen;
            ASSERT_NEAR (output.getSample (1, i), c.expectRightL * l + c.expectRightR * r, 1e-6f) << "ms " << c.ms << " listen " << c.listen;
        }
    }
}

TEST (AudioPath, GainsApplyToMidAndSide)
{
    ProcessorRig rig;
    rig.set ("in_mid", -6.0f);
    rig.set ("out_side", 6.0f);
    rig.prepare (kRate, 256);

    const auto input = makeStereoSignal (1024);
    const auto output = rig.run (input);
    const auto gm = varnel::gainFromDb (-6.0f), gs = varnel::gainFromDb (6.0f);

    // Checked from sample 0, as gains set before prepare do not ramp. For left 1 and right 0, Mid
    // is 0.5 at about half gain and Side 0.5 at about double, so the outputs are roughly 0.25 + 1
    // = 1.25 and 0.25 - 1 = -0.75.
    for (int i = 0; i < input.getNumSamples(); ++i)
    {
        const auto l = input.getSample (0, i), r = input.getSample (1, i);
        const auto m = (l + r) * 0.5f * gm, s = (l - r) * 0.5f * gs;
        ASSERT_NEAR (output.getSample (0, i), m + s, 1e-5f);
        ASSERT_NEAR (output.getSample (1, i), m - s, 1e-5f);
    }
}

TEST (AudioPath, GainAtOffRampsToExactSilenceIn20ms)
{
    for (const char* id : { "in_mid", "out_mid" })
    {
        ProcessorRig rig;
        rig.prepare (kRate, 512);
        // A plain conversion of -59.95 dB would leave a gain of about 0.001; the exact zeros
        // expected below mean that a setting this low has to count as off.
        rig.set (id, -59.95f);

        // pure Mid input: left = right = 1
        const auto output = rig.run (makeConstant (3000, 1.0f, 1.0f));

        // The gain falls linearly and sample 0 already has the first step: sample i gets 1 - (i +
        // 1) / 960. That is 0.5 at 479, 1/960 at 958 and exactly 0 from 959 on.
        EXPECT_NEAR (output.getSample (0, 0), 1.0f - 1.0f / kRamp, 1e-5f) << id;
        EXPECT_NEAR (output.getSample (0, kRamp / 2 - 1), 0.5f, 1e-4f) << id;
        EXPECT_GT (output.getSample (0, kRamp - 2), 0.0f) << id;

        for (int i = kRamp - 1; i < output.getNumSamples(); ++i)
        {
            ASSERT_EQ (output.getSample (0, i), 0.0f) << id << " sample " << i;
            ASSERT_EQ (output.getSample (1, i), 0.0f) << id << " sample " << i;
        }
    }
}

TEST (AudioPath, MsSwitchRampsEncoderAndDecoderTogetherWithoutLatency)
{
    ProcessorRig rig;
    rig.set ("ms", 0.0f);
    rig.prepare (kRate, 512);
    rig.set ("ms", 1.0f);

    const auto output = rig.run (makeConstant (2048, 1.0f, 0.0f));

    // Halfway the encoder gives (0.75, 0.25) and the decoder with the same mix (0.875, 0.125 + ...).
    const auto mix = (float) (kRamp / 2) / kRamp;
    // Both stages blend pass-through with the matrix. At mix 480 / 960 = 0.5, w0 is 0.75 and w1 is
    // 0.25, so left is 0.75 + 0.5 * 0.25 = 0.875 and right is 0.25 + 0.5 * (0.75 - 0.5) = 0.375.
    const auto w0 = 1.0f + mix * (0.5f - 1.0f);
    const auto w1 = 0.0f + mix * 0.5f;
    EXPECT_NEAR (output.getSample (0, kRamp / 2 - 1), w0 + mix * w1, 1e-4f);
    EXPECT_NEAR (output.getSample (1, kRamp / 2 - 1), w1 + mix * (w0 - 2.0f * w1), 1e-4f);

    for (int i = kRamp; i < output.getNumSamples(); ++i)
    {
        ASSERT_NEAR (output.getSample (0, i), 1.0f, 1e-6f);
        ASSERT_NEAR (output.getSample (1, i), 0.0f, 1e-6f);
    }
}

TEST (AudioPath, BypassCrossfadesToTheDryInput)
{
    ProcessorRig rig;
    // Both gains at the bottom silence the processed path from the start, so the fade shows the
    // dry part alone: halfway, 0.5 * 0.8 = 0.4 and 0.5 * -0.4 = -0.2.
    rig.set ("in_mid", -60.0f);
    rig.set ("in_side", -60.0f);
    rig.prepare (kRate, 512);
    rig.set ("bypass", 1.0f);

    const auto input = makeConstant (3000, 0.8f, -0.4f);
    const auto output = rig.run (input);

    EXPECT_NEAR (output.getSample (0, kRamp / 2 - 1), 0.4f, 1e-4f);
    EXPECT_NEAR (output.getSample (1, kRamp / 2 - 1), -0.2f, 1e-4f);

    for (int i = kRamp; i < output.getNumSamples(); ++i)
    {
        ASSERT_EQ (output.getSample (0, i), 0.8f);
        ASSERT_EQ (output.getSample (1, i), -0.4f);
    }
}

TEST (AudioPath, LongHostBlocksRunInPreparedChunks)
{
    // A gain ramp makes chunking visible: targets are taken once per chunk.
    ProcessorRig whole, pieces;

    for (auto* rig : { &whole, &pieces })
    {
        rig->prepare (kRate, 512);
        rig->set ("in_side", -20.0f);
        rig->set ("out_mid", 3.0f);
    }

    const auto input = makeStereoSignal (1500);
    const auto a = whole.run (input, 1500);

    juce::AudioBuffer<float> b (input);
    juce::MidiBuffer midi;
    int offset = 0;

    for (const int n : { 512, 512, 476 })
    {
        // The view points into b's own samples, so processBlock writes its result straight into b.
        // Chunks cut anywhere else inside the 1500-sample call would take ramp targets at other
        // positions and break the exact equality.
        juce::AudioBuffer<float> view (b.getArrayOfWritePointers(), 2, offset, n);
        pieces.processor->processBlock (view, midi);
        offset += n;
    }

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 1500; ++i)
            ASSERT_EQ (a.getSample (ch, i), b.getSample (ch, i)) << ch << " " << i;
}

TEST (AudioPath, ShortOrNarrowBuffersAreLeftUntouched)
{
    ProcessorRig rig;
    // With Mid at -30 dB a processed mono buffer would no longer hold 0.25, so unchanged samples
    // show that the block was skipped.
    rig.set ("in_mid", -30.0f);
    rig.prepare (kRate, 512);

    juce::MidiBuffer midi;
    juce::AudioBuffer<float> mono (1, 256);
    juce::FloatVectorOperations::fill (mono.getWritePointer (0), 0.25f, 256);
    rig.processor->processBlock (mono, midi);

    for (int i = 0; i < 256; ++i)
        ASSERT_EQ (mono.getSample (0, i), 0.25f);

    juce::AudioBuffer<float> empty (2, 0);
    rig.processor->processBlock (empty, midi);

    juce::AudioBuffer<float> wide (4, 128);
    for (int ch = 0; ch < 4; ++ch)
        juce::FloatVectorOperations::fill (wide.getWritePointer (ch), 0.5f, 128);

    rig.processor->processBlock (wide, midi);

    for (int ch = 2; ch < 4; ++ch)
        for (int i = 0; i < 128; ++i)
            ASSERT_EQ (wide.getSample (ch, i), 0.5f);
}
} // namespace

#if JUCE_INTEL
TEST (AudioPath, FlushesDenormalsAndLeavesTheHostsModeAsItWas)
{
    // Denormals in through a gain: read as zero whatever mode the host's thread was in,
    // and the mode the host set is the one it finds after the block.
    constexpr unsigned int ftzDaz = 0x8040;
    const auto saved = _mm_getcsr();

    for (const auto hostMode : { saved & ~ftzDaz, saved | ftzDaz })
    {
        ProcessorRig rig;
        rig.prepare (kRate, 512);
        rig.set ("in_mid", -6.0f);
        rig.set ("in_side", -6.0f);
        // 1.0e-39 lies below the smallest normal float, about 1.18e-38, so it is a denormal.
        const auto input = makeConstant (4096, 1.0e-39f, -1.0e-39f);

        _mm_setcsr (hostMode);
        const auto output = rig.run (input);
        const auto after = _mm_getcsr();
        // Restored before the checks: in a mode that reads denormals as zero, a denormal output
        // would compare equal to 0.0f and pass.
        _mm_setcsr (saved);

        // Below the mode bits are the exception flags, which any arithmetic may raise.
        constexpr unsigned int flags = 0x3f;
        EXPECT_EQ (after & ~flags, hostMode & ~flags);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < output.getNumSamples(); ++i)
                ASSERT_EQ (output.getSample (ch, i), 0.0f) << "host mode " << hostMode << " channel " << ch << " sample " << i;
    }
}
#endif
