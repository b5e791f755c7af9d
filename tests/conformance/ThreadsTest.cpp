// The threads of a DAW at once: audio on one, saves, parameter traffic, latency and tail
// queries on another, and the message thread loading and removing the hosted plug-in.
#include "ConformanceRig.h"

#include "fixtures/FixtureVariants.h"

using namespace varnel::test;

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 512;
constexpr int kRunMs = 2500;
constexpr int kLoadTimeoutMs = 10000;
constexpr int kLatencyTimeoutMs = 2000;

/** The latency the host is to read once a hosting plays, whatever the other threads do
    meanwhile; -1 where the parameter traffic may move it (the gain fixture's latency is
    one of its parameters). */
int knownLatency (const Hosting& hosting)
{
    if (hosting.fixture.isEmpty() || hosting.fixture == "Fixture Stereo")
        return 0;

    return hosting.fixture == "Fixture Mono" ? varnel::fixture::monoLatency : -1;
}

/** A reading from another thread with the count of readings so far, in one word, so
    that a reading known to have begun after some moment can be told apart. */
std::int64_t packReading (std::int64_t count, int latency)
{
    return (count << 32) | (std::int64_t) (std::uint32_t) latency;
}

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
    std::atomic<std::int64_t> reading { packReading (0, -1) };
    HostThread control ([&, controlRandom = std::mt19937 (seed + 1), readings = std::int64_t (0)]() mutable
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

                            // Only the gain fixture's own latency parameter moves it, and none here has a tail.
                            const auto latency = plugin.getLatencySamples();
                            EXPECT_GE (latency, 0);
                            EXPECT_LE (latency, varnel::fixture::maxLatency);
                            EXPECT_EQ (plugin.getTailLengthSeconds(), 0.0);
                            reading.store (packReading (++readings, latency)); });

    const Hosting cycle[] = { { "Fixture Gain", varnel::Mode::dualMono }, { "", varnel::Mode::dualMono }, { "Fixture Mono", varnel::Mode::dualMono }, { "Fixture Stereo", varnel::Mode::stereo }, { "Fixture Gain", varnel::Mode::stereo }, { "", varnel::Mode::stereo } };
    int loads = 0, latenciesChecked = 0;

    // Every hosting of the cycle once at least, however long its loads take, then on for the run's time.
    for (const auto start = juce::Time::getMillisecondCounter(); loads < (int) std::size (cycle) || juce::Time::getMillisecondCounter() - start < (juce::uint32) kRunMs;)
    {
        const auto& hosting = cycle[(size_t) loads++ % std::size (cycle)];
        rig.requestHosting (hosting);
        EXPECT_TRUE (pumpUntil ([&]
                                { return rig.isHosting (hosting); },
                                kLoadTimeoutMs))
            << hosting.describe();

        // The host thread reads the hosted plug-in's latency, in a reading begun after the swap.
        if (const auto expected = knownLatency (hosting); expected >= 0)
        {
            const auto from = (reading.load() >> 32) + 1;
            const auto seen = [&]
            {
                const auto r = reading.load();
                return (r >> 32) > from && (int) (std::uint32_t) r == expected;
            };
            EXPECT_TRUE (pumpUntil (seen, kLatencyTimeoutMs))
                << hosting.describe() << ": the host thread reads " << (int) (std::uint32_t) reading.load() << ", not " << expected;
            ++latenciesChecked;
        }

        // A save waits for the load it follows, so the loop would not run otherwise;
        // the other threads' calls into the host need it.
        pumpFor (5);
    }

    audio.stopAndJoin();
    control.stopAndJoin();

    EXPECT_GE (loads, (int) std::size (cycle));
    EXPECT_GE (latenciesChecked, 3);
    EXPECT_GT (audio.rounds(), 0);
    EXPECT_GT (saves.load(), loads / 2);
    EXPECT_TRUE (check.clean()) << check.nonFinite << " not finite, " << check.subnormal << " denormal";
}
} // namespace
