// Real LV2 plug-ins from the system's packages, hosted in both modes.
#include "ProcessorRig.h"
#include "support/Hosting.h"

#include <gtest/gtest.h>

using varnel::test::ProcessorRig;

namespace
{
using varnel::test::installed;
// LV2 names a plug-in by URI rather than by path, so these hold wherever a package puts its
// bundles. A test that uses one first asks installed() and skips itself when the package is
// absent, so a machine without the packages reports skips and not failures.
constexpr const char* kSc4 = "http://plugin.org.uk/swh-plugins/sc4";
constexpr const char* kLimiter = "http://lsp-plug.in/plugins/lv2/limiter_stereo";
constexpr const char* kNoDelay = "http://gareus.org/oss/lv2/nodelay";

// A single NaN or infinity on either channel is enough to fail. The magnitude check next to its
// use cannot replace it, since that one reads only the second half of the left channel.
bool allFinite (const juce::AudioBuffer<float>& b)
{
    for (int ch = 0; ch < b.getNumChannels(); ++ch)
        for (int i = 0; i < b.getNumSamples(); ++i)
            if (! std::isfinite (b.getSample (ch, i)))
                return false;

    return true;
}

TEST (Lv2Hosting, StereoCompressorRunsInBothModes)
{
    if (! installed (kSc4))
        GTEST_SKIP() << "swh-lv2 is not installed";

    for (const auto mode : { varnel::Mode::stereo, varnel::Mode::dualMono })
    {
        ProcessorRig rig;
        rig.prepare (48000.0, 512);
        auto& p = *rig.processor;

        // A true result says only that the load came to an end; a refused plug-in ends its load
        // too. Success therefore shows in the next two checks, an empty status text and the
        // instance count that the mode calls for.
        ASSERT_TRUE (varnel::test::loadAndWait (p, varnel::test::describeByIdentifier ("LV2", kSc4), mode));
        EXPECT_TRUE (p.getStatusText().isEmpty()) << p.getStatusText();
        ASSERT_EQ (p.getNumInstances(), varnel::instancesFor (mode));
        EXPECT_EQ (p.getChosenDescription().pluginFormatName, "LV2");
        EXPECT_EQ (p.getChosenDescription().fileOrIdentifier, kSc4);

        const auto out = rig.run (varnel::test::makeStereoSignal (9600));
        EXPECT_TRUE (allFinite (out));
        // Measures samples 4800 to 9599 of the left channel, so sound in the first 100 ms alone is
        // not enough to pass.
        EXPECT_GT (out.getMagnitude (0, 4800, 4800), 0.01f);
        // In dual mono, instance 0 works on Mid, and the names of its proxies must say so to a
        // host that lists both instances' parameters together.
        EXPECT_EQ (p.getProxy (0, 0).getName (100).startsWith (mode == varnel::Mode::dualMono ? "Mid: " : ""), true);
    }
}

TEST (Lv2Hosting, LatencyReportedAfterTheFirstBlockReachesTheHost)
{
    if (! installed (kLimiter))
        GTEST_SKIP() << "lsp-plugins-lv2 is not installed";

    ProcessorRig rig;
    rig.prepare (48000.0, 512);
    auto& p = *rig.processor;
    ASSERT_TRUE (varnel::test::loadAndWait (p, varnel::test::describeByIdentifier ("LV2", kLimiter), varnel::Mode::stereo));
    ASSERT_EQ (p.getNumInstances(), 1) << p.getStatusText();

    // The plug-in has to run before it can report its latency, and the report then travels through
    // the message loop. That is why blocks are played first and the loop is pumped afterwards;
    // asking straight after the load could still give the old value.
    rig.run (varnel::test::makeStereoSignal (2048));
    ASSERT_TRUE (varnel::test::pumpUntil ([&]
                                          { return p.getTotalLatency() > 0; }));

    const auto hosted = p.getInstance (0)->getLatencySamples();
    // Without this check the two comparisons below would also hold if all three values were zero.
    EXPECT_GT (hosted, 0);
    EXPECT_EQ (p.getTotalLatency(), hosted);
    // getTotalLatency() is the processor's own figure and getLatencySamples() is what the host
    // reads to compensate. Both have to follow the hosted instance.
    EXPECT_EQ (p.getLatencySamples(), hosted);
}
/** A state of x42's No Delay Line (mono) that delays by, and reports, the given latency. */
juce::MemoryBlock noDelayState (int latency)
{
    ProcessorRig rig;
    // The rig is here only for its format manager and its guard. The guard is held to the end of
    // the function, and because the instance is declared after it, the instance is also destroyed
    // while the guard is still held.
    const varnel::HostingGuard::Scoped access (rig.processor->getHostingGuard());
    juce::String error;
    auto instance = rig.processor->getFormatManager().createPluginInstance (varnel::test::describeByIdentifier ("LV2", kNoDelay), 48000.0, 512, error);

    // An empty block stands for failure, here and at the end. The caller asserts that neither
    // state is empty, so a failure stops the test there.
    if (instance == nullptr)
        return {};

    // The framework's LV2 host rebuilds the plug-in as it prepares, from the values its
    // ports had; a parameter reaches its port, and the latency its report, by running.
    instance->prepareToPlay (48000.0, 512);

    // The parameter takes a value from 0 to 1 over 192000 samples, so a latency of 300 is set as
    // 300 / 192000 = 0.0015625.
    for (auto* param : instance->getParameters())
        if (param->getName (100) == "Delay Time")
            param->setValue ((float) latency / 192000.0f);

    // One channel, because the plug-in is mono.
    juce::AudioBuffer<float> buffer (1, 512);
    juce::MidiBuffer midi;

    // Stops at the first block after which the wanted latency is reported, and gives up after four
    // blocks so that a plug-in that never reports it cannot loop for ever.
    for (int run = 0; run < 4 && instance->getLatencySamples() != latency; ++run)
    {
        buffer.clear();
        instance->processBlock (buffer, midi);
    }

    juce::MemoryBlock state;

    // The state is taken only once the plug-in confirms the latency. A state with another delay
    // would make the alignment test below fail for the wrong reason.
    if (instance->getLatencySamples() == latency)
        instance->getStateInformation (state);

    instance->releaseResources();
    return state;
}

/** Where a channel first differs from the expected one, or nothing. */
juce::String firstDifference (const juce::AudioBuffer<float>& out, int channel, const std::function<float (int)>& expected)
{
    // Returns at the first sample that is off by more than 1e-5, so a failing comparison with an
    // empty string prints one place and its two values instead of thousands of lines.
    for (int i = 0; i < out.getNumSamples(); ++i)
        if (std::abs (out.getSample (channel, i) - expected (i)) > 1e-5f)
            return "channel " + juce::String (channel) + ", sample " + juce::String (i) + ": " + juce::String (out.getSample (channel, i)) + " instead of " + juce::String (expected (i));

    return {};
}

TEST (Lv2Hosting, LatencyReportedOnlyByRunningIsSettledFromTheFirstBlock)
{
    if (! installed (kNoDelay))
        GTEST_SKIP() << "x42-plugins is not installed";

    // The two latencies differ on purpose. The total must be the larger, 300, and Mid and Side
    // meet again only if Side is held back by the remaining 200 samples.
    const auto mid = noDelayState (300), side = noDelayState (100);
    ASSERT_FALSE (mid.isEmpty());
    ASSERT_FALSE (side.isEmpty());

    struct Case
    {
        const char* what;
        bool loadFirst; // a project restored before the host prepares, or after
        bool bypass;
    };

    const Case cases[] = {
        { "loaded, then prepared", true, false },
        { "loaded, then prepared, bypassed", true, true },
        { "prepared, then loaded", false, false },
        { "prepared, then loaded, bypassed", false, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ProcessorRig rig;
        auto& p = *rig.processor;
        // Set before loading and preparing, so the bypassed cases never play a block with the
        // plug-in active.
        rig.set ("bypass", c.bypass ? 1.0f : 0.0f);

        if (! c.loadFirst)
            rig.prepare (48000.0, 512);

        // Mid's state goes to the first instance and Side's to the second, which gives each its
        // own latency.
        ASSERT_TRUE (varnel::test::loadAndWait (p, varnel::test::describeByIdentifier ("LV2", kNoDelay), varnel::Mode::dualMono, mid, side));
        ASSERT_EQ (p.getNumInstances(), 2) << p.getStatusText();

        if (c.loadFirst)
            rig.prepare (48000.0, 512);

        // What the host is told, and what the audio path uses, before any block ran
        // and before the message loop could bring a later report.
        EXPECT_EQ (p.getLatencySamples(), 300);
        EXPECT_EQ (p.getTotalLatency(), 300);

        // A left impulse is Mid and Side at once: aligned, they sum on the left only,
        // 300 samples later, playing or bypassed alike.
        juce::AudioBuffer<float> impulse (2, 4096);
        impulse.clear();
        // The impulse at 10 tests the very first samples after preparing, and the one at 2000
        // tests that the alignment holds later. With 300 samples of latency they must come out at
        // 10 + 300 = 310 and 2000 + 300 = 2300.
        impulse.setSample (0, 10, 1.0f);
        impulse.setSample (0, 2000, 1.0f);
        const auto out = rig.run (impulse);

        EXPECT_EQ (firstDifference (out, 0, [] (int i)
                                    { return i == 310 || i == 2300 ? 1.0f : 0.0f; }),
                   juce::String());
        // The right channel is silent only while Mid and Side cancel there. A Side that came 200
        // samples early would leave impulses on both channels, at 110 and at 310.
        EXPECT_EQ (firstDifference (out, 1, [] (int)
                                    { return 0.0f; }),
                   juce::String());
    }
}

TEST (Lv2Hosting, BenchVariablesLoadAnIdentifierAtStart)
{
    if (! installed (kSc4))
        GTEST_SKIP() << "swh-lv2 is not installed";

    struct Case
    {
        const char* mode;
        varnel::Mode expectedMode;
    };

    // The mode's name is matched with its case: "dual" selects dual mono, while "Dual" and an
    // unset variable both give stereo.
    for (const auto& c : { Case { "dual", varnel::Mode::dualMono }, Case { "Dual", varnel::Mode::stereo }, Case { nullptr, varnel::Mode::stereo } })
    {
        setenv ("VARNEL_BENCH_HOSTED", kSc4, 1);
        c.mode != nullptr ? setenv ("VARNEL_BENCH_MODE", c.mode, 1) : unsetenv ("VARNEL_BENCH_MODE");
        ProcessorRig rig (varnel::StartupHooks::fromEnvironment());
        // Cleared as soon as the rig is built and before its load is awaited, so neither the next
        // case nor a later test in this process starts with a hosted plug-in.
        unsetenv ("VARNEL_BENCH_HOSTED");
        unsetenv ("VARNEL_BENCH_MODE");

        auto& p = *rig.processor;
        EXPECT_EQ (p.getMode(), c.expectedMode);
        // No test helper starts this load; the rig's startup hooks do. The instance count is
        // therefore the sign that it has finished, while the mode above is already right before
        // then.
        ASSERT_TRUE (varnel::test::pumpUntil ([&]
                                              { return p.getNumInstances() == varnel::instancesFor (c.expectedMode); },
                                              20000))
            << p.getStatusText();
        EXPECT_EQ (p.getChosenDescription().fileOrIdentifier, kSc4);
    }
}
} // namespace
