// What Korrin Varnel costs in resident memory, with no hosted plug-in and with a fixture
// hosted in Dual mono; printed for the record.
#include "ConformanceRig.h"

#include <iostream>

using namespace varnel::test;

namespace
{
juce::int64 residentAfterPlaying (ConformanceRig& rig, std::mt19937& random)
{
    auto audio = testSignal ((int) rig.sampleRate, random);
    rig.process (audio);
    pumpFor (50);
    return residentKb();
}

TEST (ConformanceMemory, ResidentWithAndWithoutAHostedPlugin)
{
    std::mt19937 random (caseSeed (6006u));
    const auto processOnly = residentKb();

    ConformanceRig rig (48000.0, 512);
    const auto empty = residentAfterPlaying (rig, random);
    ASSERT_TRUE (rig.host ({ "Fixture Gain", varnel::Mode::dualMono }));
    const auto dual = residentAfterPlaying (rig, random);
    ASSERT_TRUE (rig.host ({ "", varnel::Mode::stereo }));
    const auto removed = residentAfterPlaying (rig, random);

    std::cout << "VmRSS: test process " << processOnly << " kB; Korrin Varnel with no hosted plug-in " << empty
              << " kB; with Fixture Gain in Dual mono " << dual << " kB; after removing it " << removed << " kB" << std::endl;
    RecordProperty ("rss_no_plugin_kb", (int) empty);
    RecordProperty ("rss_dual_mono_fixture_kb", (int) dual);

    ASSERT_GT (empty, 0) << "no VmRSS in /proc/self/status";
    // Loose bounds: what a hosted instance pair costs is small next to the delay lines.
    EXPECT_LT (dual - empty, 64 * 1024);
    EXPECT_LT (removed - empty, 64 * 1024);
}
} // namespace
