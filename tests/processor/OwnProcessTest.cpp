// Where the hosted plug-in runs: in a helper process of its own, or in the host's.
#include "ProcessorRig.h"
#include "fixtures/FixturePaths.h"
#include "processor/SavedSetup.h"
#include "processor/StateBlock.h"
#include "support/Hosting.h"

#include <gtest/gtest.h>

namespace
{
using varnel::test::loadAndWait;
using varnel::test::ProcessorRig;

constexpr double rate = 48000.0;
constexpr int block = 256;
constexpr float gainSetting = 0.75f;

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

        EXPECT_FLOAT_EQ (p.getProxy (0, 0).getValue(), gainSetting);
        EXPECT_FLOAT_EQ (p.getProxy (1, 0).getValue(), 0.25f);
        EXPECT_EQ (p.getStatusText(), "");
    }
}
} // namespace
