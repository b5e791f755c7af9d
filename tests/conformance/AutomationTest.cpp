// Host automation while audio runs: every own parameter and every mapped proxy set to
// random values between sub-blocks, the bypass through the host's own bypass.
#include "ConformanceRig.h"

using namespace varnel::test;

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 512;
constexpr int kSeconds = 2;
// Largest possible gain: +12 dB in, in the hosted gain and out, and the matrix's sum.
constexpr float kLoudest = 0.5f * 4.0f * 4.0f * 4.0f * 2.0f;

class ConformanceAutomation : public testing::TestWithParam<varnel::Mode>
{
};

TEST_P (ConformanceAutomation, RandomValuesInSubBlocksKeepOutputFinite)
{
    const Hosting hosting { "Fixture Gain", GetParam() };
    const auto seed = caseSeed (4242u + (std::uint32_t) modeIndex (hosting.mode));
    SCOPED_TRACE (seedTrace (seed) + ", " + hosting.describe().toStdString());
    std::mt19937 random (seed);

    ConformanceRig rig (kRate, kBlock);
    ASSERT_TRUE (rig.host (hosting));

    auto* bypass = rig.plugin().getBypassParameter();
    ASSERT_NE (bypass, nullptr);
    EXPECT_EQ (bypass, &rig.parameter (5)) << "the host's bypass is not the \"bypass\" parameter";
    EXPECT_EQ (bypass->getName (64), "Bypass");

    // The own parameters other than bypass, and the proxies that reach the fixture.
    std::vector<int> automated { 0, 1, 2, 3, 4, 6 };
    const auto mapped = rig.mappedProxies();
    ASSERT_FALSE (mapped.empty());
    automated.insert (automated.end(), mapped.begin(), mapped.end());

    std::uniform_real_distribution<float> value (0.0f, 1.0f);
    std::uniform_int_distribution<int> subBlock (1, kBlock);
    std::uniform_int_distribution<int> pick (0, (int) automated.size() - 1);
    std::bernoulli_distribution toggleBypass (0.02);

    juce::MidiBuffer midi;
    auto audio = testSignal (kSeconds * (int) kRate, random);
    int sinceMessages = 0;

    for (int start = 0; start < audio.getNumSamples();)
    {
        const auto n = juce::jmin (subBlock (random), audio.getNumSamples() - start);

        for (int changes = pick (random) % 8; changes >= 0; --changes)
            rig.parameter (automated[(size_t) pick (random)]).setValue (value (random));

        if (toggleBypass (random))
            bypass->setValue (bypass->getValue() < 0.5f ? 1.0f : 0.0f);

        juce::AudioBuffer<float> view (audio.getArrayOfWritePointers(), 2, start, n);
        rig.plugin().processBlock (view, midi);
        start += n;

        // Latency and listing news reach the host through its message thread.
        if ((sinceMessages += n) > 8192)
        {
            pumpFor (1);
            sinceMessages = 0;
        }
    }

    OutputCheck check;
    check.scan (audio);
    EXPECT_EQ (check.nonFinite, 0);
    EXPECT_EQ (check.subnormal, 0);
    EXPECT_LE (check.peak, kLoudest);
}

INSTANTIATE_TEST_SUITE_P (Modes, ConformanceAutomation, testing::Values (varnel::Mode::stereo, varnel::Mode::dualMono),
                          [] (const testing::TestParamInfo<varnel::Mode>& row)
                          { return row.param == varnel::Mode::dualMono ? "DualMono" : "Stereo"; });
} // namespace
