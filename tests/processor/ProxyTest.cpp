// The host-facing proxies: names, prefixes, forwarding both ways and the timed listing.
#include "ProcessorRig.h"
#include "fixtures/FixturePaths.h"
#include "support/Hosting.h"

#include <gtest/gtest.h>

#include <atomic>

using namespace varnel;

using varnel::test::ProcessorRig;
using varnel::test::pumpUntil;

namespace
{
// Waiting succeeds when a load ends either way, so the empty status text is what tells a good load
// from a failed one. It is read second, once the load is over.
bool load (VarnelProcessor& p, const char* fixtureName, varnel::Mode mode)
{
    return varnel::test::loadAndWait (p, varnel::test::describeVst3 (varnel::test::fixturePath (fixtureName)), mode) && p.getStatusText().isEmpty();
}

// Values and gestures go into one list as text, so a test can check their order as well as their
// content.
struct GestureLog : juce::AudioProcessorParameter::Listener
{
    juce::StringArray events;
    void parameterValueChanged (int, float v) override { events.add ("value " + juce::String (v, 2)); }
    void parameterGestureChanged (int, bool starting) override { events.add (starting ? "begin" : "end"); }
};

TEST (Proxies, ExistFromTheStartUnlistedWithPlaceholderNames)
{
    ProcessorRig rig;
    auto& p = *rig.processor;
    const auto& list = p.getParameters();
    // Seven parameters of the processor's own, two banks of 128 and the marker: 7 + 256 + 1.
    ASSERT_EQ (list.size(), 264);

    for (int bank = 0; bank < 2; ++bank)
    {
        for (int i = 0; i < 128; ++i)
        {
            auto& proxy = p.getProxy (bank, i);
            // The own parameters come first, so b001 is at 7 + 128 + 0 = 135.
            ASSERT_EQ (list[7 + bank * 128 + i], &proxy);
            ASSERT_EQ (proxy.getParameterID(), (bank == 0 ? "a" : "b") + juce::String (i + 1).paddedLeft ('0', 3));
            ASSERT_EQ (proxy.getName (100), "Slot " + juce::String (bank * 128 + i + 1));
            ASSERT_FALSE (proxy.isListed());
            // Being listed and being automatable are separate: an empty proxy can be automated
            // though it isn't listed, and the marker below is the reverse.
            ASSERT_TRUE (proxy.isAutomatable());
        }
    }

    auto& marker = p.getMarker();
    EXPECT_EQ (list.getLast(), &marker);
    EXPECT_EQ (marker.getParameterID(), "names_marker");
    EXPECT_EQ (marker.getName (100), "(slot names)");
    // A limit shorter than the name cuts it to that many characters.
    EXPECT_EQ (marker.getName (5), "(slot");
    EXPECT_TRUE (marker.isListed());
    EXPECT_FALSE (marker.isAutomatable());

    // Without a target a host moving a proxy changes nothing: it reads its default.
    auto& free = p.getProxy (0, 5);
    free.setValue (0.7f);
    EXPECT_FLOAT_EQ (free.getValue(), free.getDefaultValue());
    EXPECT_FLOAT_EQ (free.getValue(), 0.0f);
    // Without a target the text is just the normalised number, and reading text back is the
    // inverse.
    EXPECT_EQ (free.getText (0.25f, 10), "0.25");
    EXPECT_FLOAT_EQ (free.getValueForText ("0.4"), 0.4f);

    // whatever the text, the answer is a normalised value
    for (const char* text : { "5", "-3", "nan", "inf", "" })
    {
        // Numbers out of range must be brought into 0 to 1. Not-a-number fails both comparisons,
        // so it can't slip through here.
        const auto v = free.getValueForText (text);
        EXPECT_TRUE (v >= 0.0f && v <= 1.0f) << text;
    }
    EXPECT_EQ (free.getDefaultValue(), 0.0f);
    EXPECT_EQ (free.getNumSteps(), juce::AudioProcessor::getDefaultNumParameterSteps());
    EXPECT_TRUE (free.getLabel().isEmpty());
    EXPECT_TRUE (free.getAllValueStrings().isEmpty());
}

TEST (Proxies, StereoMapsTheHostedParametersInOrderAndListsThemAtTheNextRefresh)
{
    ProcessorRig rig;
    rig.prepare();
    auto& p = *rig.processor;
    p.getProxy (0, 0).setValue (0.9f); // held before any target: not applied later
    const auto markerBefore = p.getMarker().isListed();

    // Loaded within this call, so that no refresh can come between the load and the reads below.
    p.loadPlugin (varnel::test::describeVst3 (varnel::test::fixturePath ("Fixture Gain")), varnel::Mode::stereo, {}, {}, true);
    // Checked before any use of instance 0, which exists only if the load worked.
    ASSERT_EQ (p.getNumInstances(), 1) << p.getStatusText();
    ASSERT_TRUE (p.getStatusText().isEmpty()) << p.getStatusText();

    auto& instance = *p.getInstance (0);
    const auto& hosted = instance.getParameters();
    ASSERT_GT (hosted.size(), 9);

    for (int i = 0; i < 128; ++i)
    {
        auto& proxy = p.getProxy (0, i);
        // The fixture's bypass is named as Korrin Varnel's own: its title says whose it is.
        const auto name = i < hosted.size() ? hosted[i]->getName (1024) : juce::String();
        // Three cases: past the plug-in's last parameter the placeholder stays, a name the
        // processor uses itself gets the plug-in's name in front, and any other is taken over
        // unchanged.
        const auto expected = i >= hosted.size() ? "Slot " + juce::String (i + 1) : (name == "Bypass" ? "Fixture Gain: Bypass" : name);
        ASSERT_EQ (proxy.getName (1024), expected) << i;
        ASSERT_EQ (proxy.hasTarget(), i < hosted.size()) << i;
        ASSERT_FALSE (p.getProxy (1, i).hasTarget());
    }

    // The 0.9 sent to the empty proxy was dropped, not kept for the plug-in that came later.
    EXPECT_NE (hosted[0]->getValue(), 0.9f);
    EXPECT_EQ (p.getProxy (0, 0).getText (0.5f, 100), hosted[0]->getText (0.5f, 100));
    EXPECT_EQ (p.getProxy (0, 0).getLabel(), hosted[0]->getLabel());

    // The host sees the new listing only once the timer publishes it (the proxies are
    // listed before the marker flips, so this order of reading cannot race).
    EXPECT_EQ (p.getMarker().isListed(), markerBefore);
    EXPECT_FALSE (p.getProxy (0, 0).isListed());

    // Waits for a change of the marker and not for a given state, since each publication flips it.
    ASSERT_TRUE (pumpUntil ([&]
                            { return p.getMarker().isListed() != markerBefore; }));

    for (int i = 0; i < 128; ++i)
    {
        // Listing follows the targets: the slots in use are listed, the rest of bank a and all of
        // bank b are not.
        ASSERT_EQ (p.getProxy (0, i).isListed(), i < hosted.size()) << i;
        ASSERT_FALSE (p.getProxy (1, i).isListed());
    }
}

TEST (Proxies, DualMonoPrefixesFollowTheMsSwitch)
{
    ProcessorRig rig;
    rig.prepare();
    auto& p = *rig.processor;
    ASSERT_TRUE (load (p, "Fixture Gain", varnel::Mode::dualMono));

    EXPECT_EQ (p.getProxy (0, 0).getName (100), "Mid: Gain");
    EXPECT_EQ (p.getProxy (1, 0).getName (100), "Side: Gain");

    // The titles don't change within this call, so the message loop has to run until they do.
    rig.set ("ms", 0.0f);
    ASSERT_TRUE (pumpUntil ([&]
                            { return p.getProxy (0, 0).getName (100) == "L: Gain"; }));
    // No second wait: once bank a has its new prefix, bank b must have its own as well.
    EXPECT_EQ (p.getProxy (1, 0).getName (100), "R: Gain");

    rig.set ("ms", 1.0f);
    ASSERT_TRUE (pumpUntil ([&]
                            { return p.getProxy (1, 0).getName (100) == "Side: Gain"; }));
}

TEST (Proxies, StereoGoesOnIntoBankBAndDualMonoExposes128AnInstance)
{
    ProcessorRig rig;
    rig.prepare();
    auto& p = *rig.processor;
    ASSERT_TRUE (load (p, "Fixture Many", varnel::Mode::stereo));
    ASSERT_GE (p.getInstance (0)->getParameters().size(), 200);

    EXPECT_EQ (p.getProxy (0, 0).getName (100), "Param 1");
    EXPECT_EQ (p.getProxy (0, 127).getName (100), "Param 128");
    EXPECT_EQ (p.getProxy (1, 0).getName (100), "Param 129") << "no Side prefix in Stereo";
    // Bank b, index 71 is flat position 128 + 71 = 199, the 200th parameter.
    EXPECT_EQ (p.getProxy (1, 71).getName (100), "Param 200");
    EXPECT_EQ (p.getProxyFor (0, 128), &p.getProxy (1, 0));

    // Loading again in the other mode replaces the stereo mapping, and bank b passes from the
    // first instance's later parameters to the second instance.
    ASSERT_TRUE (load (p, "Fixture Many", varnel::Mode::dualMono));
    EXPECT_EQ (p.getProxy (0, 127).getName (100), "Mid: Param 128");
    EXPECT_EQ (p.getProxy (1, 0).getName (100), "Side: Param 1");
    // In dual mono the first instance ends with bank a, so its parameter 128 has no proxy, where
    // in stereo it had b001.
    EXPECT_EQ (p.getProxyFor (0, 128), nullptr);
    EXPECT_EQ (p.getProxyFor (1, 0), &p.getProxy (1, 0));
}

TEST (Proxies, ForwardValuesAndGesturesBothWays)
{
    ProcessorRig rig;
    rig.prepare();
    auto& p = *rig.processor;
    ASSERT_TRUE (load (p, "Fixture Gain", varnel::Mode::dualMono));

    auto& midGain = *p.getInstance (0)->getParameters()[0];
    auto& sideGain = *p.getInstance (1)->getParameters()[0];

    // host to plug-in
    p.getProxy (1, 0).setValue (0.3f);
    // Bank b's proxy drives the second instance only; the first one's gain is checked below to
    // have stayed clear of it.
    EXPECT_NEAR (sideGain.getValue(), 0.3f, 1e-6f);
    EXPECT_NEAR (p.getProxy (1, 0).getValue(), 0.3f, 1e-6f);
    EXPECT_NE (midGain.getValue(), 0.3f);

    // plug-in to host, through the proxy of the reporting instance's bank
    GestureLog mid, side;
    // Both banks are listened to, so a report that reached the wrong instance's proxy would show
    // up in the other log.
    p.getProxy (0, 0).addListener (&mid);
    p.getProxy (1, 0).addListener (&side);
    midGain.beginChangeGesture();
    midGain.setValueNotifyingHost (0.6f);
    midGain.endChangeGesture();
    p.getProxy (0, 0).removeListener (&mid);
    p.getProxy (1, 0).removeListener (&side);

    // The order matters to a host recording automation: the value has to arrive between the start
    // and the end of the gesture.
    EXPECT_EQ (mid.events.joinIntoString (", "), "begin, value 0.60, end");
    EXPECT_TRUE (side.events.isEmpty());
}

/** Runs the processor's timer once, here on the message thread; answers whether it
    published the listing. */
bool timerPublishes (VarnelProcessor& p)
{
    const auto before = p.getMarker().isListed();
    // The call goes through juce::Timer, where timerCallback is public. Running it by hand makes
    // the outcome depend on the test's clock alone and not on when the message loop gets to it.
    static_cast<juce::Timer&> (p).timerCallback();
    return p.getMarker().isListed() != before;
}

juce::MemoryBlock blockOf (const char* xml)
{
    // Wraps the XML in the binary form that setStateInformation reads. The text must be well
    // formed, as the parsed result is dereferenced unchecked.
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (*juce::parseXML (xml), block);
    return block;
}

TEST (Proxies, ListingAfterARestoreWaitsASecondAndForAudio)
{
    // The test moves time by assigning to this, so nothing has to sleep. It is declared before the
    // rig because the rig's clock holds a reference to it.
    std::atomic<juce::uint32> now { 100000 };
    ProcessorRig rig (varnel::test::processHooks(), varnel::MillisecondClock ([&now]
                                                                              { return now.load(); }));
    rig.prepare();
    auto& p = *rig.processor;

    // The plug-in's file doesn't exist, so no proxy gets a target. The one remembered name, for
    // bank 0, index 2, is what there is to list.
    const auto block = blockOf ("<VARNEL version=\"1\" mode=\"0\"><PLUGIN name=\"Gone\" format=\"VST3\" file=\"/nonexistent/Gone.vst3\"/>"
                                "<NAMES><N k=\"0\" i=\"2\" name=\"Threshold\"/></NAMES></VARNEL>");
    const auto restoredAt = now.load();
    p.setStateInformation (block.getData(), (int) block.getSize());

    // No audio yet: nothing is published, however long the first second lasts.
    now = restoredAt + 5000;
    // Five seconds is past the first wait but under the ten-second limit, so only the lack of
    // audio holds the listing back.
    EXPECT_FALSE (timerPublishes (p));
    EXPECT_FALSE (p.getProxy (0, 2).isListed());

    // Audio once the first second is past: published at once.
    rig.run (juce::AudioBuffer<float> (2, 512));
    EXPECT_TRUE (timerPublishes (p));
    EXPECT_TRUE (p.getProxy (0, 2).isListed());
    EXPECT_EQ (p.getProxy (0, 2).getName (100), "Threshold");
    EXPECT_FALSE (p.getProxy (0, 3).isListed());

    // Audio within the first second: published once the second is past.
    const auto again = now.load();
    // A second restore starts the wait anew, although the listing has already been published once.
    p.setStateInformation (block.getData(), (int) block.getSize());
    now = again + 500;
    rig.run (juce::AudioBuffer<float> (2, 512));
    EXPECT_FALSE (timerPublishes (p));
    now = again + 1000;
    // The wait must be exceeded, not just reached: at exactly 1000 ms nothing happens, at 1001 the
    // listing goes out.
    EXPECT_FALSE (timerPublishes (p));
    now = again + 1001;
    EXPECT_TRUE (timerPublishes (p));
}

TEST (Proxies, ListingAfterARestoreIsPublishedWithinTenSecondsWithoutAudio)
{
    std::atomic<juce::uint32> now { 100000 };
    ProcessorRig rig (varnel::test::processHooks(), varnel::MillisecondClock ([&now]
                                                                              { return now.load(); }));
    auto& p = *rig.processor;
    // No plug-in at all here, only a name for b001, and no block is ever rendered: the time limit
    // alone can trigger the listing.
    const auto block = blockOf ("<VARNEL version=\"1\" mode=\"0\"><NAMES><N k=\"1\" i=\"0\" name=\"Ratio\"/></NAMES></VARNEL>");
    const auto restoredAt = now.load();
    p.setStateInformation (block.getData(), (int) block.getSize());

    now = restoredAt + 10000;
    // This limit is exclusive too: 10000 ms is still too early, 10001 is enough.
    EXPECT_FALSE (timerPublishes (p));
    now = restoredAt + 10001;
    EXPECT_TRUE (timerPublishes (p));
}
} // namespace

namespace
{
/** What a host's wrapper hears of one proxy's value. */
struct HeardValues : juce::AudioProcessorParameter::Listener
{
    std::vector<float> values;
    void parameterValueChanged (int, float value) override { values.push_back (value); }
    void parameterGestureChanged (int, bool) override {}
};

TEST (Proxies, HostsReadTheSavedValuesBeforeTheLoadAndTheHostedOnesAfter)
{
    // A project saved with a gain at -6 dB on the Mid instance's first parameter.
    ProcessorRig saving;
    ASSERT_TRUE (varnel::test::loadAndWait (*saving.processor, varnel::test::describeVst3 (varnel::test::fixturePath ("Fixture Gain")), varnel::Mode::dualMono));
    auto& gain = *saving.processor->getInstance (0)->getParameters()[0];
    // The plug-in turns its own text into a normalised value, which is then read back, so the test
    // needn't know the gain's range.
    gain.setValue (gain.getValueForText ("-6"));
    const auto expected = gain.getValue();
    juce::MemoryBlock block;
    saving.processor->getStateInformation (block);

    // Reopened where the plug-in is missing, the proxy reads the saved value, and a host
    // moving it changes nothing.
    auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
    ASSERT_NE (xml, nullptr);
    // Only the path changes. The saved names and values stay in the block, so they are all the
    // proxies have to go on.
    xml->getChildByName ("PLUGIN")->setAttribute ("file", "/nowhere/Gone.vst3");
    juce::MemoryBlock missing;
    juce::AudioProcessor::copyXmlToBinary (*xml, missing);

    ProcessorRig reopened;
    auto& p = *reopened.processor;
    p.setStateInformation (missing.getData(), (int) missing.getSize());
    // True for a failed load as well; having no instances is what shows that it failed.
    ASSERT_TRUE (varnel::test::waitForLoad (p));
    ASSERT_EQ (p.getNumInstances(), 0);
    auto& proxy = p.getProxy (0, 0);
    EXPECT_FLOAT_EQ (proxy.getValue(), expected);
    proxy.setValue (0.9f);
    EXPECT_FLOAT_EQ (proxy.getValue(), expected);

    // Saved again, the value stays; hosted again, the host is told the hosted value.
    juce::MemoryBlock again;
    p.getStateInformation (again);
    const auto savedAgain = juce::AudioProcessor::getXmlFromBinary (again.getData(), (int) again.getSize());
    ASSERT_NE (savedAgain, nullptr);
    const auto* n = savedAgain->getChildByName ("NAMES")->getChildByName ("N");
    ASSERT_NE (n, nullptr);
    // The fallback of -1 lies outside the normalised range, so a missing value can't pass for a
    // saved one.
    EXPECT_FLOAT_EQ ((float) n->getDoubleAttribute ("v", -1.0), expected);

    HeardValues heard;
    // The proxies outlive loads and restores, so the reference taken above is still the right one
    // to listen to.
    proxy.addListener (&heard);
    p.setStateInformation (block.getData(), (int) block.getSize());
    ASSERT_TRUE (varnel::test::waitForLoad (p));
    ASSERT_EQ (p.getNumInstances(), 2);
    proxy.removeListener (&heard);
    // The host may be told more than one value during the load. The last must be the hosted one,
    // because that is what the host keeps.
    ASSERT_FALSE (heard.values.empty());
    EXPECT_FLOAT_EQ (heard.values.back(), expected);
    EXPECT_FLOAT_EQ (proxy.getValue(), expected);
}
} // namespace

namespace
{
TEST (Proxies, AStereoPlugInPast128KeepsItsBankBNamesAndValuesThroughASaveAndARestore)
{
    const auto eq = varnel::test::describeByIdentifier ("LV2", "http://lsp-plug.in/plugins/lv2/para_equalizer_x16_stereo");
    juce::LV2PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    // An installed plug-in is optional here, so its absence skips the test before any processor is
    // made.
    format.findAllTypesForFile (found, eq.fileOrIdentifier);

    if (found.isEmpty())
        GTEST_SKIP() << "lsp-plugins-lv2 is not installed";

    ProcessorRig saving;
    saving.prepare();
    ASSERT_TRUE (varnel::test::loadAndWait (*saving.processor, eq, varnel::Mode::stereo));
    const auto& hosted = saving.processor->getInstance (0)->getParameters();
    // All 157 get proxies: 128 in bank a and 29 in bank b. The last, index 156, is therefore bank
    // b's index 156 - 128 = 28.
    ASSERT_EQ (hosted.size(), 157);
    auto& last = *hosted[156];
    last.setValue (0.3f);
    const auto lastValue = last.getValue();
    saving.run (juce::AudioBuffer<float> (2, 512)); // an LV2 plug-in's state follows its ports after a run
    juce::MemoryBlock block;
    saving.processor->getStateInformation (block);

    // The block names bank b's proxies by bank and position, as it always did.
    const auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
    ASSERT_NE (xml, nullptr);
    juce::StringArray bankB;

    for (auto* n : xml->getChildByName ("NAMES")->getChildWithTagNameIterator ("N"))
        if (n->getIntAttribute ("k") == 1)
            bankB.add (n->getStringAttribute ("i") + ":" + n->getStringAttribute ("name"));

    // Entries come in order of position, so the one at 28 must also say 28 in its own text.
    ASSERT_EQ (bankB.size(), 29);
    EXPECT_EQ (bankB[28], "28:" + last.getName (1024));

    ProcessorRig reopened;
    reopened.prepare();
    auto& p = *reopened.processor;
    p.setStateInformation (block.getData(), (int) block.getSize());
    ASSERT_TRUE (varnel::test::waitForLoad (p));
    ASSERT_EQ (p.getNumInstances(), 1) << p.getStatusText();
    // The parameter compared with belongs to the first processor, which has to stay alive until
    // the end of the test.
    EXPECT_EQ (p.getProxy (1, 28).getName (1024), last.getName (1024));
    EXPECT_FLOAT_EQ (p.getProxy (1, 28).getValue(), lastValue);
    EXPECT_EQ (p.getProxyFor (0, 156), &p.getProxy (1, 28));
    // One past the last hosted parameter, so it is empty.
    EXPECT_FALSE (p.getProxy (1, 29).hasTarget());
}
} // namespace

namespace
{
/** A hosted parameter that throws from every call a proxy forwards. */
struct ThrowingParameter : juce::AudioParameterFloat
{
    // The default of 0.5 differs from the 0.3 remembered below, so a wrong fallback would be
    // noticed.
    ThrowingParameter()
        : juce::AudioParameterFloat (juce::ParameterID { "throws", 1 }, "Throws", 0.0f, 1.0f, 0.5f)
    {
    }

    float getValue() const override { throw std::runtime_error ("getValue"); }
    void setValue (float) override { throw std::runtime_error ("setValue"); }
    juce::String getText (float, int) const override { throw std::runtime_error ("getText"); }
    float getValueForText (const juce::String&) const override { throw std::runtime_error ("getValueForText"); }
};
} // namespace

TEST (Proxy, AHostedParameterThatThrowsAnswersAsAnUnmappedProxy)
{
    ThrowingParameter thrower;
    ProxyParam proxy (0, 0);
    // Set before the target, as the answer to fall back on when the target can't give one.
    proxy.setRememberedValue (0.3f);
    proxy.setTarget (&thrower, 0, 0, "Throws", ProxyParam::TextThreads::any);

    EXPECT_NO_THROW (proxy.setValue (0.7f));
    // Neither the 0.7 just sent nor the parameter's default: a failing read gives the remembered
    // value, as if there were no target.
    EXPECT_FLOAT_EQ (proxy.getValue(), 0.3f);
    EXPECT_EQ (proxy.getText (0.25f, 10), "0.25");
    EXPECT_FLOAT_EQ (proxy.getValueForText ("0.4"), 0.4f);
    // This asks the target for its value in order to pass it on, so the exception must be caught
    // here too.
    EXPECT_NO_THROW (proxy.forwardTargetValue());

    // Lets go of the parameter while both still exist; a null target goes with -1 for slot and
    // index.
    proxy.setTarget (nullptr, -1, -1, {}, ProxyParam::TextThreads::any);
}
