// Where the hosted plug-in runs: in a helper process of its own, with the same audio as in
// the host's process, or in the host's.
#include "ProcessorRig.h"
#include "fixtures/FixtureDescription.h"
#include "fixtures/FixturePaths.h"
#include "processor/SavedSetup.h"
#include "processor/StateBlock.h"
#include "remotehost/RemotePluginInstance.h"
#include "support/AllocationCounter.h"
#include "support/Hosting.h"

#include <gtest/gtest.h>

namespace
{
using varnel::test::fixture;
using varnel::test::loadAndWait;
using varnel::test::ProcessorRig;

constexpr double rate = 48000.0;
constexpr int block = 256;
constexpr float gainSetting = 0.75f;

/** A processor that runs its plug-in in the helper this build made. */
struct OwnProcessRig : ProcessorRig
{
    explicit OwnProcessRig (bool offline)
    {
        processor->setHelperExecutable (juce::File (VARNEL_HELPER_PATH));
        processor->setOwnProcess (true);
        processor->setNonRealtime (offline);
        prepare (rate, block);
    }

    /** The proxy of the first instance's parameter of that name. */
    ProxyParam& proxy (const char* name) const
    {
        auto* instance = processor->getInstance (0);
        const auto& params = instance->getParameters();

        for (int i = 0; i < params.size(); ++i)
            if (params[i]->getName (100) == name)
                return *processor->getProxyFor (0, i);

        ADD_FAILURE() << "no parameter " << name;
        return processor->getProxy (0, 0);
    }

    juce::MemoryBlock save() const
    {
        juce::MemoryBlock b;
        processor->getStateInformation (b);
        return b;
    }
};

/** A fault fixture as a project names it; the one that crashes when created is described
    as its twin (both have the same class), since a scan here would crash. */
juce::PluginDescription faultFixture (const char* name = "Fixture Fault")
{
    auto d = varnel::test::describeVst3 (varnel::test::faultFixturePath ("Fixture Fault"));
    d.name = d.descriptiveName = name;
    d.fileOrIdentifier = varnel::test::faultFixturePath (name).getFullPathName();
    return d;
}

std::unique_ptr<juce::XmlElement> documentOf (const juce::MemoryBlock& b)
{
    return varnel::stateBlock::parse (b.getData(), (int) b.getSize());
}

float largestDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int shift = 0)
{
    float worst = 0.0f;

    for (int ch = 0; ch < a.getNumChannels(); ++ch)
        for (int i = shift; i < a.getNumSamples(); ++i)
            worst = juce::jmax (worst, std::abs (a.getSample (ch, i) - b.getSample (ch, i - shift)));

    return worst;
}

TEST (OwnProcess, TheSettingIsSavedOnlyWhenNotTheDefaultAndOlderBlocksReadTheDefault)
{
    constexpr auto byDefault = varnel::SavedSetup::ownProcessByDefault;
    ProcessorRig rig;
    auto& p = *rig.processor;
    EXPECT_EQ (p.runsInOwnProcess(), byDefault);

    juce::MemoryBlock atDefault;
    p.getStateInformation (atDefault);
    EXPECT_FALSE (documentOf (atDefault)->hasAttribute ("process"));

    p.setOwnProcess (! byDefault);
    juce::MemoryBlock changed;
    p.getStateInformation (changed);
    EXPECT_EQ (documentOf (changed)->getIntAttribute ("process", -1), byDefault ? 0 : 1);

    ProcessorRig restored;
    restored.processor->setStateInformation (changed.getData(), (int) changed.getSize());
    EXPECT_EQ (restored.processor->runsInOwnProcess(), ! byDefault);

    // A block from before the setting existed has no attribute: the default.
    restored.processor->setStateInformation (atDefault.getData(), (int) atDefault.getSize());
    EXPECT_EQ (restored.processor->runsInOwnProcess(), byDefault);
}

TEST (OwnProcess, TurningItOnAndOffReloadsThePluginWithItsSettings)
{
    ProcessorRig rig;
    auto& p = *rig.processor;
    p.setHelperExecutable (juce::File (VARNEL_HELPER_PATH));
    p.setOwnProcess (false);
    rig.prepare (rate, block);
    ASSERT_TRUE (loadAndWait (p, faultFixture(), varnel::Mode::dualMono));
    p.getProxy (0, 0).setValueNotifyingHost (gainSetting);
    p.getProxy (1, 0).setValueNotifyingHost (0.25f);

    for (const bool own : { true, false })
    {
        SCOPED_TRACE (own ? "to its own process" : "back in the host's");
        p.setOwnProcess (own);
        ASSERT_TRUE (varnel::test::waitForLoad (p));
        ASSERT_EQ (p.getNumInstances(), 2) << p.getStatusText();

        for (int slot = 0; slot < 2; ++slot)
            EXPECT_EQ (dynamic_cast<varnel::remotehost::RemotePluginInstance*> (p.getInstance (slot)) != nullptr, own);

        EXPECT_FLOAT_EQ (p.getProxy (0, 0).getValue(), gainSetting);
        EXPECT_FLOAT_EQ (p.getProxy (1, 0).getValue(), 0.25f);
        EXPECT_EQ (p.getStatusText(), "");
    }
}

struct SameAudioCase
{
    const char* what;
    juce::PluginDescription description;
    varnel::Mode mode;
};

TEST (OwnProcess, GivesTheSameAudioAsInTheHostsProcess)
{
    const SameAudioCase cases[] = {
        { "Fixture Gain, Stereo", fixture ("Fixture Gain"), varnel::Mode::stereo },
        { "Fixture Gain, Dual mono", fixture ("Fixture Gain"), varnel::Mode::dualMono },
        { "Fixture Latency, Dual mono", fixture ("Fixture Latency"), varnel::Mode::dualMono },
        { "swh SC4 (LV2), Stereo", varnel::test::describeByIdentifier ("LV2", "http://plugin.org.uk/swh-plugins/sc4"), varnel::Mode::stereo },
        { "swh SC4 (LV2), Dual mono", varnel::test::describeByIdentifier ("LV2", "http://plugin.org.uk/swh-plugins/sc4"), varnel::Mode::dualMono },
    };

    ASSERT_TRUE (varnel::test::installed ("http://plugin.org.uk/swh-plugins/sc4")) << "tools/packages.sh installs it";
    const auto input = varnel::test::makeStereoSignal (24000);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ProcessorRig here;
        here.processor->setOwnProcess (false);
        here.processor->setNonRealtime (true);
        here.prepare (rate, block);
        OwnProcessRig there (true);

        ASSERT_TRUE (loadAndWait (*here.processor, c.description, c.mode));
        ASSERT_TRUE (loadAndWait (*there.processor, c.description, c.mode));
        ASSERT_EQ (there.processor->getNumInstances(), varnel::instancesFor (c.mode)) << there.processor->getStatusText();
        ASSERT_NE (dynamic_cast<varnel::remotehost::RemotePluginInstance*> (there.processor->getInstance (0)), nullptr);
        EXPECT_EQ (there.processor->getTotalLatency(), here.processor->getTotalLatency());

        const auto expected = here.run (input, block);
        const auto got = there.run (input, block);
        EXPECT_LT (largestDifference (got, expected), 1.0e-6f);
        EXPECT_GT (got.getMagnitude (0, input.getNumSamples()), 0.01f);
    }
}

TEST (OwnProcess, AHelperThatCannotBeStartedIsAFailedLoadThatSaysSo)
{
    const juce::TemporaryFile notExecutable;
    ASSERT_TRUE (notExecutable.getFile().replaceWithText ("#!/bin/sh\n"));
    const struct
    {
        juce::File helper;
        juce::String why;
    } cases[] = {
        { juce::File ("/nonexistent/varnel-helper"), "the plug-in helper is missing (/nonexistent/varnel-helper)" },
        { notExecutable.getFile(), "the plug-in helper cannot be run (" + notExecutable.getFile().getFullPathName() + ")" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.helper.getFullPathName());
        ProcessorRig rig;
        auto& p = *rig.processor;
        p.setHelperExecutable (c.helper);
        p.setOwnProcess (true);
        rig.prepare (rate, block);

        ASSERT_TRUE (loadAndWait (p, fixture ("Fixture Gain"), varnel::Mode::dualMono));
        EXPECT_EQ (p.getLoadState(), VarnelProcessor::LoadState::failed);
        EXPECT_EQ (p.getStatusText(), "Fixture Gain could not be loaded: " + c.why);
        EXPECT_EQ (p.getNumInstances(), 0);

        // It plays on with nothing hosted.
        const auto input = varnel::test::makeStereoSignal (4096);
        EXPECT_LT (largestDifference (rig.run (input, block), input), 1.0e-6f);
    }
}

TEST (OwnProcess, ProcessBlockNeverAllocatesThroughTheHelper)
{
    for (const auto mode : { varnel::Mode::stereo, varnel::Mode::dualMono })
    {
        OwnProcessRig rig (false);
        auto& p = *rig.processor;
        ASSERT_TRUE (loadAndWait (p, fixture ("Fixture Gain"), mode));
        ASSERT_EQ (p.getNumInstances(), varnel::instancesFor (mode)) << p.getStatusText();

        juce::AudioBuffer<float> buffer (2, 1500);
        juce::MidiBuffer midi;

        for (int round = 0; round < 40; ++round)
        {
            p.getProxy (0, 0).setValueNotifyingHost ((float) (round % 7) / 7.0f);
            buffer.copyFrom (0, 0, varnel::test::makeStereoSignal (1500), 0, 0, 1500);

            varnel::test::ScopedAllocationCount count;
            const auto n = 1 + (round * 97) % 1500;
            juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), 2, 0, n);
            p.processBlock (view, midi);
            EXPECT_EQ (count.finish(), 0u) << "block of " << n << " samples";
        }
    }
}
} // namespace
