// Saving and restoring with a hosted plug-in: its own states, its names, and loads in flight.
#include "ProcessorRig.h"
#include "fixtures/FixturePaths.h"
#include "support/Hosting.h"

#include <gtest/gtest.h>

using namespace varnel;

using varnel::test::ProcessorRig;
using varnel::test::pumpUntil;

namespace
{
// Takes a real processor with a fixture VST3 inside through save and restore, and compares the
// saved XML and the hosted gains before and after. saveXml and restore convert between the
// processor's binary state block and XML, so a test can inspect a project, or edit it, before
// handing it to another processor. Loads run in the background: a test starts one directly or
// through restore, then calls waitForLoad before it reads an instance. Gains set through proxies
// need rendered audio before a save can hold them.
juce::PluginDescription gainFixture()
{
    return varnel::test::describeVst3 (varnel::test::fixturePath ("Fixture Gain"));
}

std::unique_ptr<juce::XmlElement> saveXml (VarnelProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
}

void restore (VarnelProcessor& p, const juce::XmlElement& xml)
{
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (xml, block);
    p.setStateInformation (block.getData(), (int) block.getSize());
}

// Gives an empty string both when no STATE has this slot and when the element has no text, so a
// non-empty result proves presence and content together.
juce::String stateText (const juce::XmlElement& root, int slot)
{
    for (auto* e : root.getChildWithTagNameIterator ("STATE"))
        if (e->getIntAttribute ("slot") == slot)
            return e->getAllSubText();

    return {};
}

// Reads the hosted parameter itself, not the proxy, so it shows what the plug-in took from its
// state. The slot must hold an instance, since the pointer is used unchecked.
float gainOf (VarnelProcessor& p, int slot)
{
    return p.getInstance (slot)->getParameters()[0]->getValue();
}

/** Dual mono with two different gains, as a user would leave it. */
void loadDualWithGains (ProcessorRig& rig, float mid, float side)
{
    auto& p = *rig.processor;
    p.loadPlugin (gainFixture(), varnel::Mode::dualMono, {}, {}, false);
    ASSERT_TRUE (varnel::test::waitForLoad (p));
    ASSERT_EQ (p.getNumInstances(), 2) << p.getStatusText();
    p.getProxy (0, 0).setValue (mid);
    p.getProxy (1, 0).setValue (side);
    rig.run (juce::AudioBuffer<float> (2, 1024)); // parameter changes reach a VST3's state through processing
}

TEST (HostedState, DualMonoSaveHoldsBothStatesAndPrefixedNames)
{
    ProcessorRig rig;
    rig.prepare();
    loadDualWithGains (rig, 0.25f, 0.6f);

    auto& p = *rig.processor;
    const auto xml = saveXml (p);
    ASSERT_NE (xml, nullptr);
    // Pins the number that stands for dual mono in saved projects.
    EXPECT_EQ (xml->getIntAttribute ("mode"), 1);
    ASSERT_NE (xml->getChildByName ("PLUGIN"), nullptr);
    EXPECT_EQ (xml->getChildByName ("PLUGIN")->getStringAttribute ("name"), "Fixture Gain");
    EXPECT_TRUE (stateText (*xml, 0).isNotEmpty());
    EXPECT_TRUE (stateText (*xml, 1).isNotEmpty());
    // The gains 0.25 and 0.6 make the two states differ; equal text would mean one instance was
    // saved twice.
    EXPECT_NE (stateText (*xml, 0), stateText (*xml, 1));

    auto* names = xml->getChildByName ("NAMES");
    ASSERT_NE (names, nullptr);
    auto* first = names->getFirstChildElement();
    ASSERT_NE (first, nullptr);
    EXPECT_EQ (first->getStringAttribute ("k"), "0");
    EXPECT_EQ (first->getStringAttribute ("i"), "0");
    EXPECT_EQ (first->getStringAttribute ("name"), "Mid: Gain");

    int sideNames = 0;

    for (auto* n : names->getChildWithTagNameIterator ("N"))
    {
        const auto name = n->getStringAttribute ("name");
        EXPECT_TRUE (name.startsWith (n->getIntAttribute ("k") == 0 ? "Mid: " : "Side: ")) << name;
        // Mid entries add 0 and Side entries add 1, so the sum counts the Side names.
        sideNames += n->getIntAttribute ("k");
    }

    EXPECT_EQ (sideNames, p.getInstance (1)->getParameters().size());
}

TEST (HostedState, RestoredDualMonoProjectGivesEachInstanceItsOwnState)
{
    ProcessorRig source;
    source.prepare();
    loadDualWithGains (source, 0.25f, 0.6f);
    const auto saved = saveXml (*source.processor);

    // A fresh processor, not prepared and without an editor, as when a project opens.
    ProcessorRig target;
    auto& p = *target.processor;
    restore (p, *saved);

    // Saved while the load runs: the project's states come back unchanged.
    const auto whileLoading = saveXml (p);
    // The load has not been waited for yet, so these texts have to come from the restored project.
    // Writing empty states here would lose the settings of a project saved soon after opening.
    EXPECT_EQ (stateText (*whileLoading, 0), stateText (*saved, 0));
    EXPECT_EQ (stateText (*whileLoading, 1), stateText (*saved, 1));

    ASSERT_TRUE (varnel::test::waitForLoad (p));
    ASSERT_EQ (p.getNumInstances(), 2) << p.getStatusText();
    EXPECT_EQ (p.getMode(), varnel::Mode::dualMono);
    // The two gains lie 0.35 apart, so swapped or duplicated states miss the 1e-4 tolerance by
    // far.
    EXPECT_NEAR (gainOf (p, 0), 0.25f, 1e-4f);
    EXPECT_NEAR (gainOf (p, 1), 0.6f, 1e-4f);

    const auto again = saveXml (p);
    // Compared as text, so the order of the entries has to survive as well as their content.
    EXPECT_EQ (again->getChildByName ("NAMES")->toString(), saved->getChildByName ("NAMES")->toString());
    EXPECT_EQ (again->getChildByName ("PLUGIN")->toString(), saved->getChildByName ("PLUGIN")->toString());
}

TEST (HostedState, StereoRoundTripAndFailedLoadKeepTheLastKnownState)
{
    ProcessorRig rig;
    rig.prepare();
    auto& p = *rig.processor;
    p.loadPlugin (gainFixture(), varnel::Mode::stereo, {}, {}, false);
    ASSERT_TRUE (varnel::test::waitForLoad (p));
    p.getProxy (0, 0).setValue (0.4f);
    rig.run (juce::AudioBuffer<float> (2, 1024));
    const auto saved = saveXml (p);
    EXPECT_TRUE (stateText (*saved, 0).isNotEmpty());
    // Stereo runs a single instance, so nothing is stored for the second slot.
    EXPECT_TRUE (stateText (*saved, 1).isEmpty());

    // The same project, now naming a plug-in that cannot be loaded in its mode.
    auto broken = std::make_unique<juce::XmlElement> (*saved);
    auto mono = varnel::test::describeVst3 (varnel::test::fixturePath ("Fixture Mono"));
    // The XML tree takes ownership of the new element, hence release(), and deletes the one it
    // replaces. The STATE elements stay, so the Gain fixture's state now sits beside a description
    // of Fixture Mono.
    broken->replaceChildElement (broken->getChildByName ("PLUGIN"), mono.createXml().release());

    ProcessorRig other;
    restore (*other.processor, *broken);
    // True here means only that the load has ended; the status text tells that it failed.
    ASSERT_TRUE (varnel::test::waitForLoad (*other.processor));
    EXPECT_EQ (other.processor->getStatusText(), "Fixture Mono has no stereo in, stereo out layout (try Dual mono)");

    const auto resaved = saveXml (*other.processor);
    // No instance came up that could supply a state, so the one from the project has to be written
    // back, or saving after a failed load would wipe the user's settings.
    EXPECT_EQ (stateText (*resaved, 0), stateText (*saved, 0));
    EXPECT_EQ (resaved->getChildByName ("PLUGIN")->toString(), broken->getChildByName ("PLUGIN")->toString());

    // and the working project restores its gain
    ProcessorRig fresh;
    restore (*fresh.processor, *saved);
    ASSERT_TRUE (varnel::test::waitForLoad (*fresh.processor));
    EXPECT_NEAR (gainOf (*fresh.processor, 0), 0.4f, 1e-4f);
}
} // namespace
