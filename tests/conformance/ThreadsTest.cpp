// The threads of a DAW at once: audio on one, saves, parameter traffic, latency and tail
// queries on another, and the message thread loading and removing the hosted plug-in.
#include "ConformanceRig.h"

using namespace varnel::test;

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 512;
constexpr int kRunMs = 2000;
constexpr int kLoadTimeoutMs = 10000;

TEST (ConformanceThreads, AudioSavesParametersAndLoadsAtOnce)
{
    const auto seed = caseSeed (3003u);
    SCOPED_TRACE (seedTrace (seed));
    std::mt19937 random (seed);

    ConformanceRig rig (kRate, kBlock);
    auto& plugin = rig.plugin();
    const auto& parameters = plugin.getParameters();
    ASSERT_EQ (parameters.size(), kAllParameters);

    OutputCheck check;
    HostThread audio ([&, signal = testSignal (kBlock, random)]
                      {
                          auto block = signal;
                          juce::MidiBuffer midi;
                          plugin.processBlock (block, midi);
                          check.scan (block); });

    std::atomic<int> saves { 0 };
    HostThread control ([&, controlRandom = std::mt19937 (seed + 1)]() mutable
                        {
                            std::uniform_int_distribution<int> index (0, kAllParameters - 1);
                            std::uniform_real_distribution<float> value (0.0f, 1.0f);

                            juce::MemoryBlock state;
                            plugin.getStateInformation (state);

                            if (state.getSize() > 0)
                                ++saves;

                            for (int i = 0; i < 32; ++i)
                            {
                                auto& p = *parameters[index (controlRandom)];
                                p.setValue (value (controlRandom));
                                EXPECT_TRUE (std::isfinite (p.getValue()));
                            }

                            EXPECT_GE (plugin.getLatencySamples(), 0);
                            EXPECT_GE (plugin.getTailLengthSeconds(), 0.0); });

    const Hosting cycle[] = { { "Fixture Gain", kDualMono }, { "", kDualMono }, { "Fixture Stereo", kStereo }, { "Fixture Gain", kStereo }, { "", kStereo } };
    int loads = 0;

    for (const auto start = juce::Time::getMillisecondCounter(); juce::Time::getMillisecondCounter() - start < (juce::uint32) kRunMs;)
    {
        const auto& hosting = cycle[(size_t) loads++ % std::size (cycle)];
        rig.requestHosting (hosting);
        EXPECT_TRUE (pumpUntil ([&]
                                { return rig.isHosting (hosting); },
                                kLoadTimeoutMs))
            << hosting.describe();

        // A save waits for the load it follows, so the loop would not run otherwise;
        // the other threads' calls into the host need it.
        pumpFor (5);
    }

    audio.stopAndJoin();
    control.stopAndJoin();

    EXPECT_GE (loads, (int) std::size (cycle));
    EXPECT_GT (audio.rounds(), 0);
    EXPECT_GT (saves.load(), loads / 2);
    EXPECT_TRUE (check.clean()) << check.nonFinite << " not finite, " << check.subnormal << " denormal";
}
} // namespace
