// Where the hosted plug-in runs: in a helper process of its own, with the same audio as in
// the host's process, where a crash or a hang costs the plug-in, never the host; or in the host's.
#include "ProcessorRig.h"
#include "fixtures/FixtureDescription.h"
#include "fixtures/FixturePaths.h"
#include "fixtures/FixtureVariants.h"
#include "processor/SavedSetup.h"
#include "processor/StateBlock.h"
#include "remotehost/RemotePluginInstance.h"
#include "support/AllocationCounter.h"
#include "support/Hosting.h"

#include <gtest/gtest.h>

using namespace varnel;

namespace
{
using varnel::test::fixture;
using varnel::test::loadAndWait;
using varnel::test::ProcessorRig;
using varnel::test::pumpUntil;
using FaultKind = varnel::fixture::FaultKind;

constexpr double rate = 48000.0;
constexpr int block = 256;
// In samples. The fault fixture is given it as a fraction of its maxLatency, and after a crash the
// audio must still be delayed by just this much.
constexpr int latency = 48;
constexpr float gainSetting = 0.75f;

/** A processor that runs its plug-in in the helper this build made. */
struct OwnProcessRig : ProcessorRig
{
    // Everything is set before prepare() and before any load, so the first plug-in already goes to
    // the helper. Only the comparison with the host's own process renders offline; the other tests
    // pass false.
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
        // Finds the parameter by name in the instance's list and uses its index to reach the
        // proxy. This needs an instance in slot 0, so it may be called after a crash, where the
        // instance stays, but not after a failed load, which leaves none.
        auto* instance = processor->getInstance (0);
        const auto& params = instance->getParameters();

        for (int i = 0; i < params.size(); ++i)
            if (params[i]->getName (100) == name)
                return *processor->getProxyFor (0, i);

        // ADD_FAILURE marks the test as failed without leaving the function, so some reference
        // still has to be returned.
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
    // Whatever name is asked for, the twin that can be scanned is described first; then the name
    // and the path are replaced. The name matters beyond the lookup, since the status texts
    // checked below begin with it.
    auto d = varnel::test::describeVst3 (varnel::test::faultFixturePath ("Fixture Fault"));
    d.name = d.descriptiveName = name;
    d.fileOrIdentifier = varnel::test::faultFixturePath (name).getFullPathName();
    return d;
}

// Opens a saved block as XML, so that tests can look for an attribute or a child, or change one
// and pack the document again.
std::unique_ptr<juce::XmlElement> documentOf (const juce::MemoryBlock& b)
{
    return varnel::stateBlock::parse (b.getData(), (int) b.getSize());
}

// Compares a, taken as delayed by shift samples, with b: for a shift of 48, sample 48 of a is held
// against sample 0 of b. The first shift samples of a are not compared. b must have at least as
// many channels and samples as a.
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
    // The table of restores below is written for this default: the block saved with the opposite
    // setting is expected to turn the helper off. Another default should stop the build here and
    // not fail there with a puzzling message.
    static_assert (byDefault, "a helper process of its own unless a project says otherwise");
    ProcessorRig rig (varnel::StartupHooks {});
    auto& p = *rig.processor;
    EXPECT_EQ (p.runsInOwnProcess(), byDefault);

    juce::MemoryBlock atDefault;
    p.getStateInformation (atDefault);
    // The default is saved as the absence of the attribute, not as a value.
    EXPECT_FALSE (documentOf (atDefault)->hasAttribute ("process"));

    p.setOwnProcess (! byDefault);
    juce::MemoryBlock changed;
    p.getStateInformation (changed);
    // The fallback of -1 tells a missing attribute from a written 0, which a fallback of 0 would
    // hide.
    EXPECT_EQ (documentOf (changed)->getIntAttribute ("process", -1), byDefault ? 0 : 1);

    // Earlier builds wrote "1" for the helper, when it was not yet the default.
    auto earlierXml = documentOf (atDefault);
    earlierXml->setAttribute ("process", 1);
    juce::MemoryBlock earlier;
    juce::AudioProcessor::copyXmlToBinary (*earlierXml, earlier);

    // In turn, each restore changes the setting: a block from before the setting existed
    // has no attribute, the default.
    const struct
    {
        const char* what;
        const juce::MemoryBlock& block;
        bool own;
    } restores[] = {
        { "turned off", changed, false },
        { "an earlier build's, on", earlier, true },
        { "turned off again", changed, false },
        { "without the attribute", atDefault, true },
    };

    // One processor takes all four blocks in a row. The last has no attribute and follows one that
    // turned the helper off, so reading absence as "leave it as it is" would give false and fail.
    ProcessorRig restored (varnel::StartupHooks {});

    for (const auto& r : restores)
    {
        SCOPED_TRACE (r.what);
        restored.processor->setStateInformation (r.block.getData(), (int) r.block.getSize());
        EXPECT_EQ (restored.processor->runsInOwnProcess(), r.own);
    }
}

TEST (OwnProcess, TurningItOnAndOffReloadsThePluginWithItsSettings)
{
    ProcessorRig rig;
    auto& p = *rig.processor;
    p.setHelperExecutable (juce::File (VARNEL_HELPER_PATH));
    p.setOwnProcess (false);
    rig.prepare (rate, block);
    ASSERT_TRUE (loadAndWait (p, faultFixture(), varnel::Mode::dualMono));
    // The two slots get different values, 0.75 and 0.25, so that a reload that swapped their
    // states, or gave both the same one, would be noticed.
    p.getProxy (0, 0).setValueNotifyingHost (gainSetting);
    p.getProxy (1, 0).setValueNotifyingHost (0.25f);

    for (const bool own : { true, false })
    {
        SCOPED_TRACE (own ? "to its own process" : "back in the host's");
        // Changing the setting starts a reload by itself; the test only waits for it. The second
        // round goes back to the host's process, so the settings are carried across in both
        // directions.
        p.setOwnProcess (own);
        ASSERT_TRUE (varnel::test::waitForLoad (p));
        ASSERT_EQ (p.getNumInstances(), 2) << p.getStatusText();

        // The type of the instance tells where the plug-in runs: a RemotePluginInstance stands for
        // one in the helper. Both slots must have moved.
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

    // Asserted and not skipped: without the plug-in, the LV2 half of the table would go untested
    // unnoticed.
    ASSERT_TRUE (varnel::test::installed ("http://plugin.org.uk/swh-plugins/sc4")) << "tools/packages.sh installs it";
    const auto input = varnel::test::makeStereoSignal (24000);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ProcessorRig here;
        here.processor->setOwnProcess (false);
        // OwnProcessRig is given true below, so this side renders offline as well and the process
        // remains the only difference between the two.
        here.processor->setNonRealtime (true);
        here.prepare (rate, block);
        OwnProcessRig there (true);

        ASSERT_TRUE (loadAndWait (*here.processor, c.description, c.mode));
        ASSERT_TRUE (loadAndWait (*there.processor, c.description, c.mode));
        ASSERT_EQ (there.processor->getNumInstances(), varnel::instancesFor (c.mode)) << there.processor->getStatusText();
        // Makes sure that the second rig really uses the helper. Otherwise the test would compare
        // the host's process with itself and pass.
        ASSERT_NE (dynamic_cast<varnel::remotehost::RemotePluginInstance*> (there.processor->getInstance (0)), nullptr);
        EXPECT_EQ (there.processor->getTotalLatency(), here.processor->getTotalLatency());

        // Both sides get the same input in the same block size, so that a plug-in whose sound
        // depends on where blocks begin cannot cause a difference.
        const auto expected = here.run (input, block);
        const auto got = there.run (input, block);
        EXPECT_LT (largestDifference (got, expected), 1.0e-6f);
        // Two silent outputs would also be equal, so the result must contain sound.
        EXPECT_GT (got.getMagnitude (0, input.getNumSamples()), 0.01f);
    }
}

TEST (OwnProcess, AnLv2EnablePortReadsAsInTheHostsProcessAfterItReportsItsValues)
{
    // The framework's LV2 host shows an enable port as an inverted bypass, reports the
    // port's raw value for it, and reports every value as it prepares again.
    constexpr auto dplUri = "http://gareus.org/oss/lv2/dpl#stereo";
    ASSERT_TRUE (varnel::test::installed (dplUri)) << "tools/packages.sh installs it";
    const auto dpl = varnel::test::describeByIdentifier ("LV2", dplUri);
    ProcessorRig here;
    here.processor->setOwnProcess (false);
    here.prepare (rate, block);
    OwnProcessRig there (false);
    ASSERT_TRUE (loadAndWait (*here.processor, dpl, varnel::Mode::stereo));
    ASSERT_TRUE (loadAndWait (*there.processor, dpl, varnel::Mode::stereo));
    auto* remote = dynamic_cast<varnel::remotehost::RemotePluginInstance*> (there.processor->getInstance (0));
    auto* local = here.processor->getInstance (0);
    ASSERT_NE (remote, nullptr);
    ASSERT_NE (remote->getBypassParameter(), nullptr);

    // The cast gives both entries the same pointer type, which the braced list needs to deduce its
    // own.
    for (auto* rig : { &here, static_cast<ProcessorRig*> (&there) })
    {
        // Releasing and preparing with twice the block size makes both plug-ins prepare anew,
        // which is when the framework reports every value. Both rigs do it, so that they remain
        // comparable.
        rig->processor->releaseResources();
        rig->prepare (rate, 2 * block);
    }

    // The reports came while the helper prepared: taken now, not at the watcher's next look.
    remote->takeHelperChanges();
    // An enable port at 1 means playing, and shown as an inverted bypass it reads 0. If the
    // helper's raw report were taken over unturned, this would be 1 and the plug-in would look
    // bypassed.
    EXPECT_EQ (remote->getBypassParameter()->getValue(), 0.0f) << "playing, as in the host's process";

    // The parameters are compared by index, so the helper must present them in the same order as
    // the framework does in the host's process.
    for (int i = 0; i < local->getParameters().size(); ++i)
        EXPECT_NEAR (remote->getParameters()[i]->getValue(), local->getParameters()[i]->getValue(), 1.0e-6f) << local->getParameters()[i]->getName (100);
}

TEST (OwnProcess, AHelperThatCannotBeStartedIsAFailedLoadThatSaysSo)
{
    // A file written as plain text gets no permission to execute. It exists, though, so it must
    // lead to the second message and not to the one for a missing helper.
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
        // A failed load and a crash are kept apart: here no plug-in ever ran, so the state is
        // failed but hasCrashed() stays false. A plug-in that crashes while it is created sets
        // both.
        EXPECT_FALSE (p.hasCrashed()) << "nothing to restart";
        EXPECT_EQ (p.getNumInstances(), 0);

        // It plays on with nothing hosted.
        const auto input = varnel::test::makeStereoSignal (4096);
        EXPECT_LT (largestDifference (rig.run (input, block), input), 1.0e-6f);
    }
}

// atBlock counts from 1 for the faults that strike while processing; the faults in prepare and
// restore do not use it and have 0.
struct FaultCase
{
    const char* what;
    FaultKind fault;
    int atBlock;
};

/** Renders a block at a time until the condition holds, running the message loop between. */
bool playUntil (const OwnProcessRig& rig, const std::function<bool()>& condition)
{
    // The condition is asked after each block, since a parameter change reaches the helper with a
    // block and a fault in processing can only show once one was played. The message loop runs
    // between the blocks, where loads, latency reports and crashes are taken up.
    const auto chunk = varnel::test::makeStereoSignal (block);
    return pumpUntil ([&]
                      {
                          rig.run (chunk, block);
                          return condition(); },
                      30000);
}

TEST (OwnProcess, AHelperThatCrashesOrHangsCostsThePluginNeverTheHost)
{
    const FaultCase cases[] = {
        { "crash in the first block", FaultKind::crashInProcess, 1 },
        { "crash in the 50th block", FaultKind::crashInProcess, 50 },
        { "abort", FaultKind::abortInProcess, 1 },
        { "hang", FaultKind::hangInProcess, 1 },
        { "crash while prepared again", FaultKind::crashInPrepare, 0 },
        { "crash while restoring", FaultKind::crashInRestore, 0 },
    };

    for (const auto& c : cases)
    {
        for (const auto mode : { varnel::Mode::stereo, varnel::Mode::dualMono })
        {
            SCOPED_TRACE (juce::String (c.what) + (mode == varnel::Mode::stereo ? ", Stereo" : ", Dual mono"));
            // A fresh rig for every fault and mode, so that no kept state or restarted helper from
            // one case reaches the next.
            OwnProcessRig rig (false);
            auto& p = *rig.processor;
            ASSERT_TRUE (loadAndWait (p, faultFixture(), mode));
            ASSERT_EQ (p.getNumInstances(), varnel::instancesFor (mode)) << p.getStatusText();

            rig.proxy ("Gain").setValueNotifyingHost (gainSetting);
            rig.proxy ("Latency").setValueNotifyingHost ((float) latency / (float) varnel::fixture::maxLatency);
            // Waits until the latency has made the round trip through the helper. Without this the
            // block saved next, and the delay expected after the crash, might still belong to the
            // old latency.
            ASSERT_TRUE (playUntil (rig, [&]
                                    { return p.getTotalLatency() == latency; }));
            // Saved while the plug-in is healthy and no fault is chosen. The crashInRestore case
            // feeds this block back.
            const auto before = rig.save();
            const auto gainName = rig.proxy ("Gain").getName (100);

            // Block numbers from 1 are mapped onto 0 to 1: block 50 becomes 49 / 999 and block 1
            // becomes 0. jmax keeps the cases with 0 at 0 instead of a negative value. It is set
            // before the fault itself, so that the fault is not armed with the wrong block.
            rig.proxy ("Fault block").setValueNotifyingHost ((float) juce::jmax (0, c.atBlock - 1) / 999.0f);
            // A choice is set as its index over the last index, so the first entry is 0 and the
            // last is 1.
            rig.proxy ("Fault").setValueNotifyingHost ((float) c.fault / (float) (std::size (varnel::fixture::faultNames) - 1));
            // Automation reaches the helper with a block.
            rig.run (varnel::test::makeStereoSignal (block), block);

            if (c.fault == FaultKind::crashInPrepare)
            {
                // The crash is armed but waits for the next preparation, so the plug-in is
                // released and prepared again with another block size.
                p.releaseResources();
                rig.prepare (rate, 2 * block);
            }
            else if (c.fault == FaultKind::crashInRestore)
            {
                // Here the helper is to fall while it takes back a state, so the block saved above
                // is restored.
                p.setStateInformation (before.getData(), (int) before.getSize());
            }

            // A hang shows its late blocks while the helper is waited for.
            auto lateShown = 0;
            // The count of late blocks goes back to zero once the crash is declared, as checked
            // below. The highest value seen while waiting is kept, or a hang's late blocks would
            // be gone before they could be checked.
            ASSERT_TRUE (playUntil (rig, [&]
                                    {
                                        lateShown = juce::jmax (lateShown, p.getLateBlocksShown());
                                        return p.hasCrashed(); }));
            if (c.fault == FaultKind::hangInProcess)
            {
                EXPECT_GT (lateShown, 0);
            }
            EXPECT_EQ (p.getLateBlocksShown(), 0);
            // The text between the two parts changes from run to run, so only the beginning and
            // the end are compared.
            EXPECT_TRUE (p.getStatusText().startsWith ("Fixture Fault crashed. Its settings from ")) << p.getStatusText();
            EXPECT_TRUE (p.getStatusText().endsWith (" are kept.")) << p.getStatusText();

            // The audio goes on without the plug-in, aligned as before.
            EXPECT_EQ (p.getTotalLatency(), latency);
            const auto input = varnel::test::makeStereoSignal (8192);
            const auto after = rig.run (input, block);
            EXPECT_LT (largestDifference (after, input, latency), 1.0e-5f);

            // The proxies keep their names and values; a save holds the kept settings.
            EXPECT_EQ (rig.proxy ("Gain").getName (100), gainName);
            EXPECT_FLOAT_EQ (rig.proxy ("Gain").getValue(), gainSetting);
            // Saved after the crash, when the helper can no longer be asked for a state. The block
            // must therefore come from the settings kept earlier, and a new processor must be able
            // to load them.
            const auto saved = rig.save();
            OwnProcessRig reopened (false);
            reopened.processor->setStateInformation (saved.getData(), (int) saved.getSize());
            ASSERT_TRUE (varnel::test::waitForLoad (*reopened.processor));
            ASSERT_EQ (reopened.processor->getNumInstances(), varnel::instancesFor (mode)) << reopened.processor->getStatusText();
            EXPECT_FLOAT_EQ (reopened.proxy ("Gain").getValue(), gainSetting);
            // The fault is back at 0, since the kept settings date from before it was chosen. Had
            // it been kept too, the reopened project and the restart below would bring the crash
            // back with them.
            EXPECT_FLOAT_EQ (reopened.proxy ("Fault").getValue(), 0.0f);

            // A restart brings the plug-in back with those settings.
            p.restartPlugin();
            ASSERT_TRUE (varnel::test::waitForLoad (p));
            ASSERT_EQ (p.getLoadState(), VarnelProcessor::LoadState::running) << p.getStatusText();
            EXPECT_FALSE (p.hasCrashed());
            EXPECT_EQ (p.getStatusText(), "");
            EXPECT_FLOAT_EQ (rig.proxy ("Gain").getValue(), gainSetting);
            EXPECT_FLOAT_EQ (rig.proxy ("Fault").getValue(), 0.0f);
            // The instance is fetched again after the restart, because a pointer from before it
            // would belong to the crashed one.
            auto* remote = dynamic_cast<varnel::remotehost::RemotePluginInstance*> (p.getInstance (0));
            ASSERT_NE (remote, nullptr);
            EXPECT_TRUE (remote->getHelper().isAlive());
        }
    }
}

TEST (OwnProcess, AnEditIsKeptOnceItSettlesSoThatACrashKeepsIt)
{
    OwnProcessRig rig (false);
    auto& p = *rig.processor;
    ASSERT_TRUE (loadAndWait (p, faultFixture(), varnel::Mode::stereo));
    auto* remote = dynamic_cast<varnel::remotehost::RemotePluginInstance*> (p.getInstance (0));
    ASSERT_NE (remote, nullptr);

    // No save: the processor asks the helper for the state itself once the edit settled.
    const auto keptBefore = remote->getKeptState();
    rig.proxy ("Gain").setValueNotifyingHost (gainSetting);
    ASSERT_TRUE (playUntil (rig, [&]
                            { return remote->getKeptState() != keptBefore; }));

    // The fault is chosen only after the edit has been kept. Set together with it, the crash could
    // come first, and the test would say nothing about the edit.
    rig.proxy ("Fault").setValueNotifyingHost ((float) FaultKind::crashInProcess / (float) (std::size (varnel::fixture::faultNames) - 1));
    ASSERT_TRUE (playUntil (rig, [&]
                            { return p.hasCrashed(); }));

    // A save writes the kept edit, and so does a restart.
    const auto saved = rig.save();
    OwnProcessRig reopened (false);
    reopened.processor->setStateInformation (saved.getData(), (int) saved.getSize());
    ASSERT_TRUE (varnel::test::waitForLoad (*reopened.processor));
    ASSERT_EQ (reopened.processor->getNumInstances(), 1) << reopened.processor->getStatusText();
    EXPECT_FLOAT_EQ (reopened.proxy ("Gain").getValue(), gainSetting);
    // Gain survived and the fault did not: the crash came before that second edit could settle and
    // be kept.
    EXPECT_FLOAT_EQ (reopened.proxy ("Fault").getValue(), 0.0f);

    p.restartPlugin();
    ASSERT_TRUE (varnel::test::waitForLoad (p));
    ASSERT_EQ (p.getLoadState(), VarnelProcessor::LoadState::running) << p.getStatusText();
    EXPECT_FLOAT_EQ (rig.proxy ("Gain").getValue(), gainSetting);
}

TEST (OwnProcess, APluginThatCrashesWhileCreatedFailsItsLoadAndTheProjectOpens)
{
    OwnProcessRig rig (false);
    auto& p = *rig.processor;
    ASSERT_TRUE (loadAndWait (p, faultFixture ("Fixture Fault Start"), varnel::Mode::dualMono));
    EXPECT_EQ (p.getLoadState(), VarnelProcessor::LoadState::failed);
    // Unlike a helper that cannot be started, this load counts as a crash as well as a failure:
    // the plug-in's own code ran and brought the helper down.
    EXPECT_TRUE (p.hasCrashed());
    EXPECT_TRUE (p.getStatusText().startsWith ("Fixture Fault Start crashed")) << p.getStatusText();
    EXPECT_TRUE (p.getStatusText().endsWith ("while loading. Its settings are kept.")) << p.getStatusText();

    // The project is saved with the plug-in, and opens again to the same failed load.
    const auto saved = rig.save();
    // The project must go on naming the plug-in although no instance exists; otherwise one save
    // after a failed load would remove it from the project for good.
    EXPECT_NE (documentOf (saved)->getChildByName ("PLUGIN"), nullptr);
    OwnProcessRig reopened (false);
    reopened.processor->setStateInformation (saved.getData(), (int) saved.getSize());
    ASSERT_TRUE (varnel::test::waitForLoad (*reopened.processor));
    EXPECT_EQ (reopened.processor->getLoadState(), VarnelProcessor::LoadState::failed);
    // The plug-in crashes again on reopening, and that again costs only the load:
    // setStateInformation() returns and the processor stays usable.
    EXPECT_TRUE (reopened.processor->hasCrashed());

    // It plays on with nothing hosted.
    const auto input = varnel::test::makeStereoSignal (4096);
    // Compared without a shift, since a plug-in that never loaded has no latency to keep.
    EXPECT_LT (largestDifference (reopened.run (input, block), input), 1.0e-5f);
}

TEST (OwnProcess, ProcessBlockNeverAllocatesThroughTheHelper)
{
    for (const auto mode : { varnel::Mode::stereo, varnel::Mode::dualMono })
    {
        OwnProcessRig rig (false);
        auto& p = *rig.processor;
        ASSERT_TRUE (loadAndWait (p, fixture ("Fixture Gain"), mode));
        ASSERT_EQ (p.getNumInstances(), varnel::instancesFor (mode)) << p.getStatusText();

        // Larger than the 256 samples the rig was prepared for, so that many rounds hand over more
        // than one prepared block at once. Sizes above that must not make the processor allocate
        // either.
        juce::AudioBuffer<float> buffer (2, 1500);
        juce::MidiBuffer midi;

        for (int round = 0; round < 40; ++round)
        {
            // A new value each round, from 0 to 6/7, so that sending automation to the helper is
            // part of what is counted.
            p.getProxy (0, 0).setValueNotifyingHost ((float) (round % 7) / 7.0f);
            // The signal is made before counting starts, because building it allocates.
            buffer.copyFrom (0, 0, varnel::test::makeStereoSignal (1500), 0, 0, 1500);

            varnel::test::ScopedAllocationCount count;
            // Steps through uneven sizes between 1 and 1500: 1, 98, 195, 292 and so on, and after
            // 1456 it wraps to 53. Both blocks shorter than 256 and blocks that do not divide by
            // it are covered.
            const auto n = 1 + (round * 97) % 1500;
            // The view borrows the memory of the large buffer and copies no samples. It is made
            // within the counted stretch, so it has to do without an allocation too.
            juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), 2, 0, n);
            p.processBlock (view, midi);
            EXPECT_EQ (count.finish(), 0u) << "block of " << n << " samples";
        }
    }
}
} // namespace
