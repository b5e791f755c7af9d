// Hosted instances through the real VST3 format: loading, failures, modes, latency and audio.
#include "ProcessorRig.h"
#include "fixtures/FixtureDescription.h"
#include "fixtures/FixturePaths.h"
#include "fixtures/FixtureVariants.h"
#include "support/Hosting.h"

#include <gtest/gtest.h>

using varnel::VarnelProcessor;

using varnel::test::describeVst3;
using varnel::test::fixture;
using varnel::test::fixturePath;
using varnel::test::loadAndWait;
using varnel::test::ProcessorRig;
using varnel::test::pumpUntil;
using varnel::test::waitForLoad;

namespace
{
// Loads fixture VST3 plug-ins into a real processor and checks status text, instance count,
// latency and rendered samples against constants from the fixture headers. Loads end
// asynchronously, so the tests wait with loadAndWait or waitForLoad, or pump messages for a set
// time where a stale result must not turn up. gainFixtureState prepares a state outside the
// processor, for tests whose instances must start with a known latency or gain. The last test
// replaces the processor's clock with one it moves by hand.
constexpr double kRate = 48000.0;

/** A state of the gain fixture with the given latency and gain parameter value. */
juce::MemoryBlock gainFixtureState (int latency, float gainValue = -1.0f)
{
    juce::AudioPluginFormatManager formats;
    formats.addFormat (new juce::VST3PluginFormat());
    juce::String error;
    auto instance = formats.createPluginInstance (fixture ("Fixture Gain"), kRate, 512, error);

    // An empty state makes the tests that use it fail on their own latency or gain checks.
    if (instance == nullptr)
        return {};

    for (auto* param : instance->getParameters())
    {
        // The latency goes in as text in samples, and the plug-in converts it to the normalised
        // value that setValue needs.
        if (param->getName (100) == "Latency")
            param->setValue (param->getValueForText (juce::String (latency)));

        // The negative default leaves the fixture's own gain alone; 0 is a real setting and is
        // applied.
        if (param->getName (100) == "Gain" && gainValue >= 0.0f)
            param->setValue (gainValue);
    }

    // Parameter changes reach a playing VST3's own state only through processing.
    instance->prepareToPlay (kRate, 512);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    instance->processBlock (buffer, midi);
    instance->releaseResources();

    juce::MemoryBlock state;
    instance->getStateInformation (state);
    return state;
}

// Returns -1 for an unknown name, which lies outside the normalised range 0 to 1 and so cannot
// pass for a real value.
float paramValue (juce::AudioPluginInstance& instance, const char* name)
{
    for (auto* param : instance.getParameters())
        if (param->getName (100) == name)
            return param->getValue();

    return -1.0f;
}

TEST (Hosting, HostedPluginProcessesMidAndSideOrLeftAndRight)
{
    using namespace varnel::fixture;

    struct AudioCase
    {
        const char* fixture;
        varnel::Mode mode;
        bool ms;
        int latency;
        // A two by two matrix from input to output: left out is leftFromL times left in plus
        // leftFromR times right in, and likewise for right.
        float leftFromL, leftFromR, rightFromL, rightFromR;
    };

    // Mid is half of left plus right and Side half of left minus right. With gains of 0.5 and
    // 0.25, m is 0.25 and s is 0.125, so left out is 0.375 of left plus 0.125 of right.
    const float m = 0.5f * stereoLeftGain, s = 0.5f * stereoRightGain;
    // The average of 0.5 and 0.25 is 0.375. Mid and Side are both scaled by it, so decoding leaves
    // no crosstalk and the cross terms are 0.
    const float dual = (stereoLeftGain + stereoRightGain) * 0.5f;
    const AudioCase cases[] = {
        // Mid x 0.5 and Side x 0.25, decoded
        { "Fixture Stereo", varnel::Mode::stereo, true, 0, m + s, m - s, m - s, m + s },
        // left and right as they come
        { "Fixture Stereo", varnel::Mode::stereo, false, 0, stereoLeftGain, 0.0f, 0.0f, stereoRightGain },
        // each Dual mono instance gets its channel on both inputs; its outputs are averaged
        { "Fixture Stereo", varnel::Mode::dualMono, true, 0, dual, 0.0f, 0.0f, dual },
        { "Fixture Mono", varnel::Mode::dualMono, true, monoLatency, monoLevel, 0.0f, 0.0f, monoLevel },
        { "Fixture Mono", varnel::Mode::dualMono, false, monoLatency, monoLevel, 0.0f, 0.0f, monoLevel },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.fixture) + " mode " + juce::String (varnel::modeIndex (c.mode)) + " ms " + juce::String ((int) c.ms));
        ProcessorRig rig;
        rig.set ("ms", c.ms ? 1.0f : 0.0f);
        rig.prepare (kRate, 512);
        auto& p = *rig.processor;

        ASSERT_TRUE (loadAndWait (p, fixture (c.fixture), c.mode));
        // loadAndWait also returns true for a load that ended in failure; the empty status is what
        // shows success.
        ASSERT_TRUE (p.getStatusText().isEmpty()) << p.getStatusText();
        ASSERT_EQ (p.getNumInstances(), varnel::instancesFor (c.mode));
        EXPECT_EQ (p.getTotalLatency(), c.latency);
        EXPECT_EQ (p.getLatencySamples(), c.latency);

        const auto input = varnel::test::makeStereoSignal (8192);
        const auto output = rig.run (input);

        // Skips the start of the render, which also keeps the index less the latency from going
        // below zero.
        for (int i = 2048; i < 8192; ++i)
        {
            const auto l = input.getSample (0, i - c.latency), r = input.getSample (1, i - c.latency);
            ASSERT_NEAR (output.getSample (0, i), c.leftFromL * l + c.leftFromR * r, 1e-5f) << i;
            ASSERT_NEAR (output.getSample (1, i), c.rightFromL * l + c.rightFromR * r, 1e-5f) << i;
        }
    }
}

TEST (Hosting, FailuresNameThePluginAndEmptyTheLiveSet)
{
    struct FailureCase
    {
        juce::PluginDescription description;
        varnel::Mode mode;
        juce::String expected; // the whole status, or its start when it ends with a space
    };

    // Only the format name changes, so the plug-in keeps its name, and the status has to start
    // with that name even though no format can open it.
    auto unknownFormat = fixture ("Fixture Gain");
    unknownFormat.pluginFormatName = "NoSuchFormat";

    const FailureCase cases[] = {
        { fixture ("Fixture Mono"), varnel::Mode::stereo, "Fixture Mono has no stereo in, stereo out layout (try Dual mono)" },
        { fixture ("Fixture Broken"), varnel::Mode::stereo, "Fixture Broken " },
        { unknownFormat, varnel::Mode::dualMono, "Fixture Gain " },
    };

    for (const auto& c : cases)
    {
        ProcessorRig rig;
        rig.prepare (kRate, 512);
        auto& p = *rig.processor;

        // Whatever played before goes too.
        ASSERT_TRUE (loadAndWait (p, fixture ("Fixture Stereo"), varnel::Mode::stereo));
        ASSERT_EQ (p.getNumInstances(), 1);

        ASSERT_TRUE (loadAndWait (p, c.description, c.mode));
        const auto status = p.getStatusText();

        // The length check asks for a reason after the name: "Fixture Broken " has 15 characters,
        // so a status of just those does not pass.
        if (c.expected.endsWith (" "))
            EXPECT_TRUE (status.startsWith (c.expected) && status.length() > c.expected.length()) << status;
        else
            EXPECT_EQ (status, c.expected);

        EXPECT_EQ (p.getNumInstances(), 0);
        EXPECT_EQ (p.getInstance (0), nullptr);
        // A failed load keeps the user's choice and mode while no instance is live. A later mode
        // change relies on this to try the same plug-in again.
        EXPECT_TRUE (p.hasPlugin());
        EXPECT_EQ (p.getMode(), c.mode);
        EXPECT_EQ (p.getChosenDescription().name, c.description.name);

        // with no plug-in the matrix alone runs: identity
        const auto input = varnel::test::makeStereoSignal (4096);
        const auto output = rig.run (input);
        EXPECT_NEAR (output.getSample (0, 3000), input.getSample (0, 3000), 1e-6f);
    }
}

TEST (Hosting, MonoOnlyPluginLoadsOnceDualMonoIsChosen)
{
    ProcessorRig rig;
    rig.prepare (kRate, 512);
    auto& p = *rig.processor;

    ASSERT_TRUE (loadAndWait (p, fixture ("Fixture Mono"), varnel::Mode::stereo));
    EXPECT_TRUE (p.getStatusText().endsWith ("(try Dual mono)"));

    p.setMode (varnel::Mode::dualMono);
    // The status changes inside setMode itself, before any message is pumped, so a window shows
    // the reload at once.
    EXPECT_EQ (p.getStatusText(), "Loading...");
    ASSERT_TRUE (waitForLoad (p));
    EXPECT_TRUE (p.getStatusText().isEmpty()) << p.getStatusText();
    EXPECT_EQ (p.getNumInstances(), 2);
    EXPECT_EQ (p.getTotalLatency(), varnel::fixture::monoLatency);
}

TEST (Hosting, LaterLoadsAndRemovalMakeEarlierResultsStale)
{
    {
        ProcessorRig rig;
        auto& p = *rig.processor;
        p.loadPlugin (fixture ("Fixture Gain"), varnel::Mode::dualMono, {}, {}, false);
        // Called with the first load still pending, so the first result, if it arrives, belongs to
        // a request that no longer counts.
        p.loadPlugin (fixture ("Fixture Stereo"), varnel::Mode::stereo, {}, {}, false);
        ASSERT_TRUE (waitForLoad (p));
        // Gives the dropped Dual mono load time to arrive late; if it were accepted, there would
        // be two instances named Fixture Gain.
        varnel::test::pumpFor (300);

        ASSERT_EQ (p.getNumInstances(), 1);
        EXPECT_EQ (p.getInstance (0)->getName(), "Fixture Stereo");
        EXPECT_EQ (p.getChosenDescription().name, "Fixture Stereo");
        EXPECT_EQ (p.getMode(), varnel::Mode::stereo);
    }
    {
        ProcessorRig rig;
        auto& p = *rig.processor;
        p.loadPlugin (fixture ("Fixture Gain"), varnel::Mode::stereo, {}, {}, false);
        p.removePlugin();
        EXPECT_TRUE (p.getStatusText().isEmpty());
        // After removal there is no load to wait for, so a fixed second is given for a cancelled
        // creation to show itself.
        varnel::test::pumpFor (1000);

        EXPECT_EQ (p.getNumInstances(), 0);
        EXPECT_FALSE (p.hasPlugin());
        EXPECT_TRUE (p.getStatusText().isEmpty());
    }
    {
        // A processor gone before its creation finishes leaves nothing behind: the next
        // one, made at once (likely where the first one lived), plays only its own load.
        auto gone = std::make_unique<VarnelProcessor> (varnel::test::processHooks());
        gone->loadPlugin (fixture ("Fixture Gain"), varnel::Mode::dualMono, {}, {}, false);
        // Destroyed with its creation still pending, so whatever completes later must not reach
        // through a pointer to this object.
        gone.reset();

        ProcessorRig rig;
        auto& p = *rig.processor;
        p.loadPlugin (fixture ("Fixture Stereo"), varnel::Mode::stereo, {}, {}, false);
        ASSERT_TRUE (waitForLoad (p));
        varnel::test::pumpFor (500);

        ASSERT_EQ (p.getNumInstances(), 1);
        EXPECT_EQ (p.getInstance (0)->getName(), "Fixture Stereo");
        // The abandoned load was Dual mono, so a second instance here would come from the
        // processor that is gone.
        EXPECT_EQ (p.getInstance (1), nullptr);
        EXPECT_EQ (p.getMode(), varnel::Mode::stereo);
        EXPECT_TRUE (p.getStatusText().isEmpty()) << p.getStatusText();
    }
}

TEST (Hosting, ModeSwitchesKeepTheHostedSettings)
{
    ProcessorRig rig;
    rig.prepare (kRate, 512);
    auto& p = *rig.processor;
    // Only the first state is given, as Stereo has one instance.
    ASSERT_TRUE (loadAndWait (p, fixture ("Fixture Gain"), varnel::Mode::stereo, gainFixtureState (0, 0.25f)));
    ASSERT_EQ (p.getNumInstances(), 1);
    EXPECT_NEAR (paramValue (*p.getInstance (0), "Gain"), 0.25f, 1e-4f);

    p.setMode (varnel::Mode::dualMono);
    ASSERT_TRUE (waitForLoad (p));
    ASSERT_EQ (p.getNumInstances(), 2);
    EXPECT_NEAR (paramValue (*p.getInstance (0), "Gain"), 0.25f, 1e-4f);
    // The Side instance had no settings of its own in this session, so it starts from the same
    // ones as Mid.
    EXPECT_NEAR (paramValue (*p.getInstance (1), "Gain"), 0.25f, 1e-4f);

    // The Mid instance's settings come back to Stereo.
    p.getProxy (0, 0).setValue (0.75f);
    // Set apart from Mid's 0.75, so the check after the switch shows which instance's settings
    // were kept.
    p.getProxy (1, 0).setValue (0.1f);
    // Without this render the plug-ins' own states would still hold 0.25 when setMode carries them
    // over.
    rig.run (varnel::test::makeStereoSignal (2048));
    p.setMode (varnel::Mode::stereo);
    ASSERT_TRUE (waitForLoad (p));
    ASSERT_EQ (p.getNumInstances(), 1);
    EXPECT_NEAR (paramValue (*p.getInstance (0), "Gain"), 0.75f, 1e-4f);

    p.setMode (varnel::Mode::stereo); // the same mode again changes nothing
    // A reload would have set the status to "Loading..." at once, so an empty text shows that none
    // was started.
    EXPECT_TRUE (p.getStatusText().isEmpty());
}

TEST (Hosting, DualMonoLatenciesAreAlignedAndBypassIsToo)
{
    ProcessorRig rig;
    rig.prepare (kRate, 512);
    auto& p = *rig.processor;
    ASSERT_TRUE (loadAndWait (p, fixture ("Fixture Gain"), varnel::Mode::dualMono, gainFixtureState (100), gainFixtureState (300)));
    ASSERT_EQ (p.getNumInstances(), 2) << p.getStatusText();
    EXPECT_EQ (p.getInstance (0)->getLatencySamples(), 100);
    EXPECT_EQ (p.getInstance (1)->getLatencySamples(), 300);
    // The total is the larger of the two latencies, so the Mid path has to wait another 200
    // samples for Side.
    EXPECT_EQ (p.getTotalLatency(), 300);
    EXPECT_EQ (p.getLatencySamples(), 300);

    // An impulse on the left only is Mid and Side at once: both must arrive together.
    juce::AudioBuffer<float> impulse (2, 4096);
    impulse.clear();
    // Mid and Side both become 0.5. Aligned, they meet at sample 1000 + 300 = 1300, where left is
    // 0.5 + 0.5 = 1 and right is 0.5 - 0.5 = 0. Unaligned, Mid alone would show at 1100 as 0.5 on
    // both sides.
    impulse.setSample (0, 1000, 1.0f);
    const auto out = rig.run (impulse);
    EXPECT_NEAR (out.getSample (0, 1300), 1.0f, 1e-5f);
    EXPECT_NEAR (out.getSample (1, 1300), 0.0f, 1e-5f);
    // This range ends at sample 1299 and the next starts at 1301, so sample 1300 is the only one
    // allowed to sound.
    EXPECT_NEAR (out.getMagnitude (0, 0, 1300), 0.0f, 1e-5f);
    EXPECT_NEAR (out.getMagnitude (0, 1301, 4096 - 1301), 0.0f, 1e-5f);

    // Bypassed, the input comes back delayed by the same latency.
    rig.set ("bypass", 1.0f);
    // Lets the change to bypass finish before the comparison, which demands identical samples.
    rig.run (juce::AudioBuffer<float> (2, 2048));
    const auto input = varnel::test::makeStereoSignal (4096);
    const auto bypassed = rig.run (input);

    // The first 300 output samples still belong to the previous render, so the comparison starts
    // after them.
    for (int i = 300; i < 4096; ++i)
        ASSERT_EQ (bypassed.getSample (1, i), input.getSample (1, i - 300)) << i;
}

TEST (Hosting, LatencyChangeWhilePlayingReachesTheHost)
{
    ProcessorRig rig;
    rig.prepare (kRate, 256);
    auto& p = *rig.processor;
    ASSERT_TRUE (loadAndWait (p, fixture ("Fixture Latency"), varnel::Mode::stereo));
    ASSERT_EQ (p.getNumInstances(), 1) << p.getStatusText();
    EXPECT_EQ (p.getTotalLatency(), varnel::fixture::latencyAtStart);

    // Plays four blocks beyond the one at which the fixture changes its latency.
    rig.run (varnel::test::makeStereoSignal (256 * (varnel::fixture::latencySwitchBlock + 4)), 256);
    // The host's figure is updated only after the audio has run, with messages pumped, so it is
    // polled for up to five seconds.
    EXPECT_TRUE (pumpUntil ([&]
                            { return p.getLatencySamples() == varnel::fixture::latencyWhilePlaying; },
                            5000));
    EXPECT_EQ (p.getTotalLatency(), varnel::fixture::latencyWhilePlaying);
}
} // namespace

namespace
{
/** What a host's wrapper hears of the processor's latency. */
struct LatencyReports : juce::AudioProcessorListener
{
    std::atomic<int> count { 0 };
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
    {
        // Hosts get this callback for other changes too, such as parameter info, and those must
        // not count as latency reports.
        if (details.latencyChanged)
            ++count;
    }
};

TEST (Hosting, LatencyChangingEveryBlockReachesTheHostAtMostEvery250MsAndSettles)
{
    // Time moves only when the test changes this value, so slow pumping cannot use up the
    // interval. Declared before the rig because the rig's clock holds a reference to it.
    std::atomic<juce::uint32> now { 100000 };
    ProcessorRig rig (varnel::test::processHooks(), varnel::MillisecondClock ([&now]
                                                                              { return now.load(); }));
    rig.prepare (kRate, 512);
    auto& p = *rig.processor;
    ASSERT_TRUE (loadAndWait (p, fixture ("Fixture Jitter"), varnel::Mode::stereo));
    using varnel::fixture::jitterLatencies;

    LatencyReports reports;
    // Added after the load, so a latency report made by the load itself is not counted.
    p.addListener (&reports);
    const auto block = varnel::test::makeStereoSignal (512);

    // One block, the other of the fixture's latencies: once the processor has read
    // it, it has decided whether to report it.
    const auto playBlock = [&]
    {
        // Noted before rendering, because the fixture moves to its other latency with each block
        // and the wait below looks for that change.
        const auto before = p.getTotalLatency();
        rig.run (block);
        return pumpUntil ([&]
                          {
                              const auto total = p.getTotalLatency();
                              return total != before && (total == jitterLatencies[0] || total == jitterLatencies[1]); },
                          5000);
    };

    // The first change after a quiet interval reaches the host at once; the next ones
    // within the interval wait.
    now += 250;
    // The clock stood still during the load, so the step of 250 puts any report from then a full
    // interval back. Later times are measured from here.
    const auto reportedAt = now.load();
    ASSERT_TRUE (playBlock());
    EXPECT_EQ (reports.count.load(), 1);
    EXPECT_EQ (p.getLatencySamples(), p.getTotalLatency());

    // Eight steps of 30 ms end 240 ms after the report, still inside the interval.
    for (int i = 0; i < 8; ++i)
    {
        now += 30;
        ASSERT_TRUE (playBlock());
    }

    now = reportedAt + 249;
    ASSERT_TRUE (playBlock());
    EXPECT_EQ (reports.count.load(), 1) << "249 ms after the last report";
    const auto settled = p.getTotalLatency();
    // This is the ninth change since the report. With two alternating latencies an odd count ends
    // on the value the host has not heard; an even count would leave nothing to report.
    ASSERT_NE (p.getLatencySamples(), settled);

    // With no more audio, the timer reports the settled value once the interval is past.
    now = reportedAt + 250;
    // No block is played here, so a report made only from the audio path would never come and this
    // would time out.
    ASSERT_TRUE (pumpUntil ([&]
                            { return p.getLatencySamples() == settled; },
                            5000));
    EXPECT_EQ (reports.count.load(), 2);

    // And a change right after that waits again.
    ASSERT_TRUE (playBlock());
    // The clock has not moved since the second report, so no time has passed and the new value has
    // to wait.
    EXPECT_EQ (reports.count.load(), 2);
    // The listener is destroyed before the rig, so it has to be taken off first.
    p.removeListener (&reports);
}
} // namespace
