// Real LV2 plug-ins from the system's packages, hosted in both modes.
#include "ProcessorRig.h"
#include "support/Hosting.h"

#include <gtest/gtest.h>

using varnel::test::ProcessorRig;

namespace
{
// LV2 plug-ins are identified by URI and not by file path. The same string serves for the scan and
// as the description's fileOrIdentifier.
constexpr const char* kSc4 = "http://plugin.org.uk/swh-plugins/sc4";
constexpr const char* kLimiter = "http://lsp-plug.in/plugins/lv2/limiter_stereo";

// Scans for this one identifier. An empty result makes the test skip, so a machine without the
// package does not report a failure.
bool installed (const char* uri)
{
    juce::LV2PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, uri);
    return ! found.isEmpty();
}

// Needed beside the magnitude check, because comparisons with NaN are false and a peak search can
// pass over it.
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

        ASSERT_TRUE (varnel::test::loadAndWait (p, varnel::test::describeByIdentifier ("LV2", kSc4), mode));
        EXPECT_TRUE (p.getStatusText().isEmpty()) << p.getStatusText();
        ASSERT_EQ (p.getNumInstances(), varnel::instancesFor (mode));
        EXPECT_EQ (p.getChosenDescription().pluginFormatName, "LV2");
        EXPECT_EQ (p.getChosenDescription().fileOrIdentifier, kSc4);

        const auto out = rig.run (varnel::test::makeStereoSignal (9600));
        EXPECT_TRUE (allFinite (out));
        // Looks at the second half of the 9600 samples, from 0.1 s on, so output that dies away
        // after the start is noticed.
        EXPECT_GT (out.getMagnitude (0, 4800, 4800), 0.01f);
        // In stereo the expected prefix is empty, which any name starts with, so the check bites
        // only in dual mono.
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

    // 2048 samples make four blocks of 512. The total is then awaited on the message loop, because
    // the new latency does not have to be there when processing returns.
    rig.run (varnel::test::makeStereoSignal (2048));
    ASSERT_TRUE (varnel::test::pumpUntil ([&]
                                          { return p.getTotalLatency() > 0; }));

    // The instance, the processor's total and the figure the host reads must agree.
    const auto hosted = p.getInstance (0)->getLatencySamples();
    EXPECT_GT (hosted, 0);
    EXPECT_EQ (p.getTotalLatency(), hosted);
    EXPECT_EQ (p.getLatencySamples(), hosted);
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

    // The mode is matched with its case: "Dual" falls back to stereo, just as a missing variable
    // does.
    for (const auto& c : { Case { "dual", varnel::Mode::dualMono }, Case { "Dual", varnel::Mode::stereo }, Case { nullptr, varnel::Mode::stereo } })
    {
        setenv ("VARNEL_BENCH_HOSTED", kSc4, 1);
        // Without a mode the variable is removed, so a value inherited from the shell can't decide
        // the case.
        c.mode != nullptr ? setenv ("VARNEL_BENCH_MODE", c.mode, 1) : unsetenv ("VARNEL_BENCH_MODE");
        ProcessorRig rig (varnel::StartupHooks::fromEnvironment());
        // Cleared once the rig has been built from the hooks, so later cases and tests do not
        // start with a plug-in. The load itself is still running and ends in the pumping below.
        unsetenv ("VARNEL_BENCH_HOSTED");
        unsetenv ("VARNEL_BENCH_MODE");

        auto& p = *rig.processor;
        EXPECT_EQ (p.getMode(), c.expectedMode);
        ASSERT_TRUE (varnel::test::pumpUntil ([&]
                                              { return p.getNumInstances() == varnel::instancesFor (c.expectedMode); },
                                              20000))
            << p.getStatusText();
        EXPECT_EQ (p.getChosenDescription().fileOrIdentifier, kSc4);
    }
}
} // namespace
