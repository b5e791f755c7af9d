// A hosted plug-in that fails: it throws while it is created or while it plays, or puts out what is not audio.
#include "ProcessorRig.h"
#include "support/FramedBlock.h"
#include "fixtures/FixtureDescription.h"
#include "fixtures/FixturePaths.h"
#include "support/Hosting.h"

#include <gtest/gtest.h>

using namespace varnel;

using varnel::test::describeVst3;
using varnel::test::fixture;
using varnel::test::fixturePath;
using varnel::test::loadAndWait;
using varnel::test::ProcessorRig;
using varnel::test::pumpUntil;

namespace
{
/** A bundle as a project names it; scanning this one would already throw, so it is
    described as its twin that does not (every fixture has the same class). */
juce::PluginDescription unscanned (const char* name)
{
    auto d = fixture ("Fixture Gain");
    d.name = d.descriptiveName = name;
    d.fileOrIdentifier = fixturePath (name).getFullPathName();
    return d;
}

int nonFiniteSamples (const juce::AudioBuffer<float>& b)
{
    int count = 0;

    for (int ch = 0; ch < b.getNumChannels(); ++ch)
        for (int i = 0; i < b.getNumSamples(); ++i)
            count += std::isfinite (b.getSample (ch, i)) ? 0 : 1;

    return count;
}

TEST (HostedFailures, PluginThatThrowsWhileCreatedEndsAsAFailedLoad)
{
    for (const bool synchronous : { false, true })
    {
        SCOPED_TRACE (synchronous ? "created at once" : "created from the message loop");
        ProcessorRig rig;
        rig.prepare();
        auto& p = *rig.processor;

        p.loadPlugin (unscanned ("Fixture Throws"), varnel::Mode::dualMono, {}, {}, synchronous);
        ASSERT_TRUE (varnel::test::waitForLoad (p));
        EXPECT_EQ (p.getStatusText(), "Fixture Throws refused to start (refuses to start). Its settings are kept.");
        EXPECT_EQ (p.getNumInstances(), 0);
        EXPECT_TRUE (p.hasPlugin());

        // The message thread lives on: the next load and the next save work.
        ASSERT_TRUE (loadAndWait (p, fixture ("Fixture Gain"), varnel::Mode::stereo));
        EXPECT_EQ (p.getNumInstances(), 1);
        juce::MemoryBlock block;
        p.getStateInformation (block);
        EXPECT_GT (block.getSize(), 0u);
    }
}

TEST (HostedFailures, NonFiniteOutputIsSilencedToldAndRecoveredFrom)
{
    for (const bool msOn : { true, false })
    {
        SCOPED_TRACE (msOn ? "M/S on" : "M/S off");
        ProcessorRig rig;
        rig.prepare();
        auto& p = *rig.processor;
        rig.set ("ms", msOn ? 1.0f : 0.0f);
        ASSERT_TRUE (loadAndWait (p, fixture ("Fixture Nan"), varnel::Mode::stereo));
        ASSERT_EQ (p.getNumInstances(), 1) << p.getStatusText();

        const auto input = varnel::test::makeStereoSignal (4800);
        EXPECT_EQ (nonFiniteSamples (rig.run (input)), 0);
        ASSERT_TRUE (pumpUntil ([&]
                                { return p.getStatusText().isNotEmpty(); },
                                2000));
        EXPECT_EQ (p.getStatusText(), "Fixture Nan puts out invalid audio (muted)");

        // Fully bypassed is the dry signal, exactly.
        rig.set ("bypass", 1.0f);
        rig.run (input);
        const auto bypassed = rig.run (input);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < input.getNumSamples(); ++i)
                ASSERT_EQ (bypassed.getSample (ch, i), input.getSample (ch, i)) << ch << ", " << i;

        // Once the plug-in recovers, so do the sound and the status.
        rig.set ("bypass", 0.0f);
        auto& broken = p.getProxy (0, 0);
        broken.setValueNotifyingHost (0.0f);
        rig.run (input);
        const auto recovered = rig.run (input);
        EXPECT_EQ (nonFiniteSamples (recovered), 0);
        EXPECT_GT (recovered.getMagnitude (0, 0, 4800), 0.1f);
        EXPECT_TRUE (pumpUntil ([&]
                                { return p.getStatusText().isEmpty(); },
                                2000));
    }
}

TEST (HostedFailures, PluginThatThrowsWhilePlayingIsStoppedAndTold)
{
    for (const auto mode : { varnel::Mode::stereo, varnel::Mode::dualMono })
    {
        SCOPED_TRACE (mode == varnel::Mode::dualMono ? "Dual mono" : "Stereo");
        ProcessorRig rig;
        rig.prepare();
        auto& p = *rig.processor;
        ASSERT_TRUE (loadAndWait (p, fixture ("Fixture Nan"), mode));
        ASSERT_EQ (p.getNumInstances(), varnel::instancesFor (mode)) << p.getStatusText();

        // Healthy first: Broken off on every instance, so the hosted path is heard.
        for (int bank = 0; bank < p.getNumInstances(); ++bank)
            p.getProxy (bank, 0).setValueNotifyingHost (0.0f);

        const auto input = varnel::test::makeStereoSignal (4800);
        rig.run (input);
        EXPECT_EQ (p.getStatusText(), "");

        // The first instance throws from every block from now on.
        p.getProxy (0, 1).setValueNotifyingHost (1.0f);
        const auto thrown = rig.run (input);
        EXPECT_EQ (nonFiniteSamples (thrown), 0);
        ASSERT_TRUE (pumpUntil ([&]
                                { return p.getStatusText().isNotEmpty(); },
                                2000));
        // In a helper the exception ends the helper's process: a crash, with the restart.
        if (varnel::test::runsInOwnProcess())
            EXPECT_TRUE (p.hasCrashed() && p.getStatusText().startsWith ("Fixture Nan crashed.")) << p.getStatusText();
        else
            EXPECT_EQ (p.getStatusText(), "Fixture Nan stopped working");
        EXPECT_EQ (p.getNumInstances(), varnel::instancesFor (mode));

        // Later blocks no longer reach the instances: the matrix alone, the input back.
        const auto after = rig.run (input);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < input.getNumSamples(); ++i)
                ASSERT_NEAR (after.getSample (ch, i), input.getSample (ch, i), 1.0e-6f) << ch << ", " << i;

        // A new load plays again and clears the status.
        ASSERT_TRUE (loadAndWait (p, fixture ("Fixture Gain"), mode));
        EXPECT_EQ (p.getStatusText(), "");
        EXPECT_GT (rig.run (input).getMagnitude (0, 0, 4800), 0.1f);
    }
}
} // namespace

namespace
{
TEST (HostedFailures, SavedSettingsTheFrameworkCannotReadAreNotHandedOver)
{
    // A hosted VST3's state the framework's reader would loop on for ever.
    const auto hostedState = varnel::test::framedBlock ("<VST3PluginState><?\?>A");

    for (const auto mode : { varnel::Mode::stereo, varnel::Mode::dualMono })
    {
        SCOPED_TRACE (mode == varnel::Mode::dualMono ? "Dual mono" : "Stereo");
        ProcessorRig rig;
        rig.prepare();
        auto& p = *rig.processor;
        ASSERT_TRUE (loadAndWait (p, fixture ("Fixture Gain"), mode, hostedState, hostedState));
        EXPECT_EQ (p.getLoadState(), VarnelProcessor::LoadState::running);
        EXPECT_EQ (p.getNumInstances(), varnel::instancesFor (mode));
        EXPECT_EQ (p.getStatusText(), "Fixture Gain started from its defaults: its saved settings could not be read");
    }
}
} // namespace
