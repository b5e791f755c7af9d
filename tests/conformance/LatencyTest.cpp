// A hosted plug-in whose latency changes while playing: the host hears of it through
// Korrin Varnel's reported latency and its restart, without waiting for more audio.
#include "ConformanceRig.h"

#include "fixtures/FixtureVariants.h"

using namespace varnel::test;
namespace fixture = varnel::fixture;

namespace
{
constexpr int kUpdateTimeoutMs = 2000;

/** Records the latencies the host was told of, as its restart for latency sets them. */
class LatencyRestarts : public juce::AudioProcessorListener
{
public:
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}

    void audioProcessorChanged (juce::AudioProcessor* processor, const ChangeDetails& details) override
    {
        if (details.latencyChanged)
            seen.add (processor->getLatencySamples());
    }

    juce::Array<int> seen;
};

class ConformanceLatency : public testing::TestWithParam<varnel::Mode>
{
};

TEST_P (ConformanceLatency, ChangeReachesTheHostWithinOneUpdate)
{
    const Hosting hosting { "Fixture Latency", GetParam() };
    SCOPED_TRACE (hosting.describe());

    ConformanceRig rig (48000.0, 512);
    LatencyRestarts restarts;
    rig.plugin().addListener (&restarts);

    ASSERT_TRUE (rig.host (hosting));
    EXPECT_TRUE (pumpUntil ([&]
                            { return rig.plugin().getLatencySamples() == fixture::latencyAtStart; },
                            kUpdateTimeoutMs))
        << "reports " << rig.plugin().getLatencySamples();
    EXPECT_TRUE (restarts.seen.contains (fixture::latencyAtStart));

    juce::AudioBuffer<float> silence (2, rig.blockSize);
    juce::MidiBuffer midi;

    for (int block = 1; block <= fixture::latencySwitchBlock; ++block)
    {
        EXPECT_EQ (rig.plugin().getLatencySamples(), fixture::latencyAtStart) << "before block " << block;
        silence.clear();
        rig.plugin().processBlock (silence, midi);
        pumpFor (2);
    }

    // The fixture changed during its last block; no further audio is needed to pass it on.
    const auto start = juce::Time::getMillisecondCounter();
    EXPECT_TRUE (pumpUntil ([&]
                            { return rig.plugin().getLatencySamples() == fixture::latencyWhilePlaying; },
                            kUpdateTimeoutMs))
        << "reports " << rig.plugin().getLatencySamples();
    EXPECT_EQ (restarts.seen.getLast(), fixture::latencyWhilePlaying);
    RecordProperty ("update_ms", (int) (juce::Time::getMillisecondCounter() - start));

    rig.plugin().removeListener (&restarts);
}

INSTANTIATE_TEST_SUITE_P (Modes, ConformanceLatency, testing::Values (varnel::Mode::stereo, varnel::Mode::dualMono),
                          [] (const testing::TestParamInfo<varnel::Mode>& row)
                          { return row.param == varnel::Mode::dualMono ? "DualMono" : "Stereo"; });
} // namespace
