/*
 * Checks how the processor writes its state into a block and reads it back, from its own blocks,
 * from hand-written XML and from damaged bytes. Saving and restoring go through the two calls a
 * host uses, and the helpers unwrap a block to the XML inside it or wrap XML into a block. Several
 * tests compare the whole XML text, so an attribute that is added, lost or moved fails them. A
 * restore that names a plug-in finishes on the message thread, so those tests wait for the load
 * before they look at the result.
 */
#include "ProcessorRig.h"
#include "support/FramedBlock.h"
#include "support/Hosting.h"

#include <gtest/gtest.h>

#include <random>

using namespace varnel;

using varnel::test::ProcessorRig;

namespace
{
juce::MemoryBlock save (VarnelProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

// A block is a four-byte marker, a four-byte little-endian length, the text and one closing zero,
// which makes nine bytes around the text: a block of 109 bytes must state a length of 100. Each
// call checks this frame as well as returning the text.
juce::String xmlText (const juce::MemoryBlock& block)
{
    EXPECT_GE (block.getSize(), 9u);
    const auto* bytes = static_cast<const char*> (block.getData());
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes), 0x21324356u);
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes + 4), (juce::uint32) block.getSize() - 9);
    EXPECT_EQ (bytes[block.getSize() - 1], 0);
    return juce::String::fromUTF8 (bytes + 8, (int) block.getSize() - 9);
}

// The XML must parse, because the parsed document is dereferenced at once. Text that is broken on
// purpose goes through framedBlock instead.
juce::MemoryBlock blockFromXml (const juce::String& xml)
{
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (*juce::parseXML (xml), block);
    return block;
}

void restore (VarnelProcessor& p, const juce::MemoryBlock& block)
{
    p.setStateInformation (block.getData(), (int) block.getSize());
}

// The comparison is exact, so it pins the order too: parameters come sorted by id, and without a
// plug-in there is no PLUGIN, STATE or NAMES element.
TEST (State, SaveWithoutPluginHoldsRootAndParametersOnly)
{
    // At its defaults, the helper process among them.
    ProcessorRig rig (varnel::StartupHooks {});
    rig.set ("in_side", -6.0f);
    rig.set ("listen", 2.0f);

    EXPECT_EQ (xmlText (save (*rig.processor)),
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <VARNEL version=\"1\" mode=\"0\"><PARAMS>"
               "<PARAM id=\"bypass\" value=\"0.0\"/><PARAM id=\"in_mid\" value=\"0.0\"/>"
               "<PARAM id=\"in_side\" value=\"-6.0\"/><PARAM id=\"listen\" value=\"2.0\"/>"
               "<PARAM id=\"ms\" value=\"1.0\"/><PARAM id=\"out_mid\" value=\"0.0\"/>"
               "<PARAM id=\"out_side\" value=\"0.0\"/></PARAMS></VARNEL>");
}

TEST (State, ParametersAndModeRoundTrip)
{
    // Two separate processors, so whatever b holds afterwards can only have come through the
    // block.
    ProcessorRig a, b;
    a.set ("in_mid", -12.5f);
    a.set ("out_side", 3.0f);
    a.set ("ms", 0.0f);
    a.set ("bypass", 1.0f);
    a.processor->setMode (varnel::Mode::dualMono);

    const auto block = save (*a.processor);
    restore (*b.processor, block);

    EXPECT_EQ (b.processor->getMode(), varnel::Mode::dualMono);
    EXPECT_FALSE (b.processor->hasPlugin());
    // Compared with a tolerance, since the value passes through the 0 to 1 range and back. The two
    // switches sit at the ends of that range and are compared exactly.
    EXPECT_NEAR (b.param ("in_mid").convertFrom0to1 (b.param ("in_mid").getValue()), -12.5f, 1e-4f);
    EXPECT_EQ (b.param ("ms").getValue(), 0.0f);
    EXPECT_EQ (b.param ("bypass").getValue(), 1.0f);
    // Saving b again must give the same bytes, which also covers the parameters not checked one by
    // one above.
    EXPECT_EQ (save (*b.processor), block);
}

TEST (State, ModeAttributeOtherThanOneMeansStereo)
{
    for (const char* value : { "2", "abc", "", "0" })
    {
        ProcessorRig rig;
        // Starts from dual mono, so that stereo afterwards proves the restore set it and did not
        // just leave it alone.
        rig.processor->setMode (varnel::Mode::dualMono);
        restore (*rig.processor, blockFromXml (juce::String ("<VARNEL version=\"1\" mode=\"") + value + "\"/>"));
        EXPECT_EQ (rig.processor->getMode(), varnel::Mode::stereo) << value;
    }

    ProcessorRig rig;
    restore (*rig.processor, blockFromXml ("<VARNEL/>"));
    EXPECT_EQ (rig.processor->getMode(), varnel::Mode::stereo);
}

TEST (State, MalformedBlocksChangeNothing)
{
    ProcessorRig rig;
    // Both settings differ from their defaults, so a block that resets the state shows up as
    // surely as one that is partly applied.
    rig.set ("out_mid", -20.0f);
    rig.processor->setMode (varnel::Mode::dualMono);
    const auto before = save (*rig.processor);

    std::vector<juce::MemoryBlock> bad;
    bad.emplace_back();
    bad.emplace_back (before.getData(), 8);                    // header only
    bad.emplace_back (before.getData(), before.getSize() / 2); // truncated XML
    bad.push_back (blockFromXml ("<OTHERPLUGIN mode=\"0\"><PARAMS/></OTHERPLUGIN>"));
    // Differs from a real root only in the case of its tag, so the tag has to match exactly.
    bad.push_back (blockFromXml ("<varnel mode=\"0\"/>"));

    auto wrongMagic = before;
    // The marker's low byte comes first, so this turns 0x56 into 0x0c and leaves the rest of the
    // block intact.
    static_cast<char*> (wrongMagic.getData())[0] ^= 0x5a;
    bad.push_back (wrongMagic);

    // the document cut inside its closing tag, with a header that matches
    {
        // The text now ends in "</VARN". The mode is changed to 0 first, so a reader that applied
        // what it had parsed before the cut would switch to stereo and be noticed.
        const auto cut = xmlText (before).replace ("mode=\"1\"", "mode=\"0\"").dropLastCharacters (3);
        bad.push_back (varnel::test::framedBlock (cut.toStdString()));
    }

    auto zeroLength = before;
    // Bytes 4 and 5 are the low half of the length. The text is far shorter than 65536 bytes, so
    // clearing them makes the stated length 0 while the text still follows.
    static_cast<char*> (zeroLength.getData())[4] = 0;
    static_cast<char*> (zeroLength.getData())[5] = 0;
    bad.push_back (zeroLength);

    // A fixed seed gives the same noise on each run. Sizes go from 0 to 299, so blocks too short
    // for a header can occur.
    std::mt19937 random (7);
    for (int i = 0; i < 20; ++i)
    {
        juce::MemoryBlock noise ((size_t) (random() % 300));
        for (size_t b = 0; b < noise.getSize(); ++b)
            noise[b] = (char) random();
        bad.push_back (noise);
    }

    for (size_t i = 0; i < bad.size(); ++i)
    {
        restore (*rig.processor, bad[i]);
        // Gives work posted to the message thread time to run, so that a late change is seen
        // before the comparison.
        varnel::test::pumpFor (5);
        EXPECT_EQ (xmlText (save (*rig.processor)), xmlText (before)) << "block " << i;
    }
}

TEST (State, HostileBlocksAreRefusedOrDefused)
{
    const auto missing = "<PLUGIN name=\"Gone\" format=\"VST3\" file=\"/nonexistent/Gone.vst3\"/>";

    // Sizes that would take all memory read as no state at all.
    for (const char* count : { "-1.A", "1000000.A", "2000000000.AAAA", "99999999999999.A" })
    {
        ProcessorRig rig;
        // The number before the dot is the size the state claims, and the letters after it are its
        // data. "1000000.A" claims a million bytes and brings a single character.
        restore (*rig.processor, blockFromXml (juce::String ("<VARNEL version=\"1\" mode=\"0\">") + missing + "<STATE slot=\"0\">" + count + "</STATE></VARNEL>"));
        varnel::test::waitForLoad (*rig.processor);
        EXPECT_FALSE (xmlText (save (*rig.processor)).contains ("<STATE")) << count;
    }

    // A value that is not a number becomes the parameter's default.
    {
        ProcessorRig rig;
        // The middle value, -nan, belongs to a switch, and the last one is good: a bad value must
        // cost only its own parameter, so out_side still arrives as -6 dB.
        restore (*rig.processor, blockFromXml ("<VARNEL version=\"1\" mode=\"0\"><PARAMS><PARAM id=\"in_mid\" value=\"nan\"/>"
                                               "<PARAM id=\"bypass\" value=\"-nan\"/><PARAM id=\"out_side\" value=\"-6\"/></PARAMS></VARNEL>"));

        for (auto* param : rig.processor->getParameters())
            EXPECT_TRUE (std::isfinite (param->getValue()));

        EXPECT_EQ (rig.param ("in_mid").getCurrentValueAsText(), "0 dB");
        EXPECT_EQ (rig.param ("out_side").getCurrentValueAsText(), "-6 dB");
        rig.prepare();
        const auto out = rig.run (varnel::test::makeStereoSignal (2048));
        EXPECT_TRUE (std::isfinite (out.getMagnitude (0, 2048)));
    }

    // Text that is not UTF-8, and nesting deeper than any block of ours, are ignored whole.
    ProcessorRig rig;
    rig.set ("out_mid", -20.0f);
    const auto before = xmlText (save (*rig.processor));

    // A complete document comes first and asks for dual mono, then two bytes that open a four-byte
    // UTF-8 sequence and break off. Reading only the good part would change the mode.
    const auto notUtf8 = varnel::test::framedBlock ("<VARNEL mode=\"1\"><PARAMS/></VARNEL><\xf4\x8f");

    // Each tag is closed again, so the text is well formed and its depth is the only ground for
    // refusing it.
    juce::String deep ("<VARNEL mode=\"1\">");
    for (int i = 0; i < 10000; ++i)
        deep << "<A>";
    for (int i = 0; i < 10000; ++i)
        deep << "</A>";
    deep << "</VARNEL>";
    const auto nested = varnel::test::framedBlock (deep.toStdString());

    for (const auto* block : { &notUtf8, &nested })
    {
        restore (*rig.processor, *block);
        EXPECT_EQ (xmlText (save (*rig.processor)), before);
        EXPECT_EQ (rig.processor->getMode(), varnel::Mode::stereo);
    }
}

TEST (State, NamesElementRulesAndMissingPluginKeepsEverything)
{
    // Nothing exists at this path, so the load has to end without an instance while the
    // description is kept.
    const auto missing = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("no such plug-in.vst3");
    const auto state0 = juce::MemoryBlock ("mid settings", 12).toBase64Encoding();
    const auto state1 = juce::MemoryBlock ("side settings", 13).toBase64Encoding();
    const juce::String xml =
        "<VARNEL version=\"1\" mode=\"1\">"
        "<PLUGIN name=\"Gone Compressor\" format=\"VST3\" category=\"Fx\" manufacturer=\"Nobody\" version=\"1.0\" file=\"" +
        missing.getFullPathName() + "\" uniqueId=\"1234abcd\" isInstrument=\"0\" fileTime=\"0\" infoUpdateTime=\"0\" numInputs=\"2\" numOutputs=\"2\" isShell=\"0\" hasARAExtension=\"0\" uid=\"1234abcd\"/>"
                                    "<STATE slot=\"0\">" +
        state0 + "</STATE><STATE slot=\"1\">" + state1 + "</STATE><STATE slot=\"7\">3.CCCC</STATE>"
                                                         "<NAMES><N k=\"0\" i=\"0\" name=\"Mid: Threshold\"/><N k=\"1\" i=\"4\" name=\"Side: Ratio\"/>"
                                                         "<N k=\"2\" i=\"1\" name=\"bad bank\"/><N k=\"0\" i=\"128\" name=\"bad index\"/><N i=\"3\" name=\"no bank\"/>"
                                                         "<N k=\"0\" name=\"no index\"/></NAMES></VARNEL>";

    ProcessorRig rig;
    restore (*rig.processor, blockFromXml (xml));
    auto& p = *rig.processor;

    // True here means that the load has ended, not that it worked: the plug-in counts as present,
    // yet there are no instances.
    ASSERT_TRUE (varnel::test::waitForLoad (p));
    EXPECT_TRUE (p.getStatusText().startsWith ("Gone Compressor ")) << p.getStatusText();
    EXPECT_TRUE (p.hasPlugin());
    EXPECT_EQ (p.getMode(), varnel::Mode::dualMono);
    EXPECT_EQ (p.getNumInstances(), 0);

    EXPECT_EQ (p.getProxy (0, 0).getName (100), "Mid: Threshold");
    EXPECT_EQ (p.getProxy (1, 4).getName (100), "Side: Ratio");
    EXPECT_EQ (p.getProxy (0, 1).getName (100), "Slot 2");
    // An unnamed proxy is called by its running number, bank times 128 plus index plus 1: bank 1,
    // index 11 gives 128 + 11 + 1 = 140.
    EXPECT_EQ (p.getProxy (1, 11).getName (100), "Slot 140");
    // The entry with index 3 had no bank and must not fall into bank 0. Likewise, the entry
    // without an index did not overwrite the name at index 0 above.
    EXPECT_EQ (p.getProxy (0, 3).getName (100), "Slot 4");
    EXPECT_EQ (p.getProxy (0, 0).getName (4), "Mid:");
    EXPECT_EQ (p.getProxy (0, 0).getName (0), "");

    // Saved again, and again: the same plug-in, states and names.
    const auto first = xmlText (save (p));
    EXPECT_TRUE (first.contains ("<PLUGIN name=\"Gone Compressor\"")) << first;
    // NAMES follows straight after slot 1, which shows that the state for slot 7 was dropped.
    EXPECT_TRUE (first.contains ("<STATE slot=\"0\">" + state0 + "</STATE><STATE slot=\"1\">" + state1 + "</STATE><NAMES>")) << first;
    EXPECT_TRUE (first.contains ("<NAMES><N k=\"0\" i=\"0\" name=\"Mid: Threshold\" v=\"0.0\"/><N k=\"1\" i=\"4\" name=\"Side: Ratio\" v=\"0.0\"/></NAMES>")) << first;

    ProcessorRig again;
    restore (*again.processor, save (p));
    ASSERT_TRUE (varnel::test::waitForLoad (*again.processor));
    // A second generation must equal the first, or a project would drift a little with each save
    // and reopen.
    EXPECT_EQ (xmlText (save (*again.processor)), first);
}

TEST (State, RestoreWithoutPluginTakesThePluginOutAndSetsTheMode)
{
    ProcessorRig rig;
    auto& p = *rig.processor;
    restore (p, blockFromXml ("<VARNEL version=\"1\" mode=\"0\"><PLUGIN name=\"X\" format=\"VST3\" file=\"/nonexistent/X.vst3\"/>"
                              "<NAMES><N k=\"0\" i=\"0\" name=\"Kept\"/></NAMES></VARNEL>"));
    ASSERT_TRUE (varnel::test::waitForLoad (p));
    EXPECT_TRUE (p.hasPlugin());

    restore (p, blockFromXml ("<VARNEL version=\"1\" mode=\"1\"/>"));
    // Checked without pumping, so a restore that names no plug-in has to be complete when the call
    // returns.
    EXPECT_FALSE (p.hasPlugin());
    EXPECT_EQ (p.getMode(), varnel::Mode::dualMono);
    EXPECT_TRUE (p.getStatusText().isEmpty());
    // The name "Kept" went with the plug-in, and the proxy is back to its number, 0 + 0 + 1.
    EXPECT_EQ (p.getProxy (0, 0).getName (100), "Slot 1");
}

TEST (State, RestoreFromAnotherThreadIsAppliedOnTheMessageThread)
{
    ProcessorRig rig;
    auto& p = *rig.processor;
    const auto block = blockFromXml ("<VARNEL version=\"1\" mode=\"0\"><PLUGIN name=\"Y\" format=\"VST3\" file=\"/nonexistent/Y.vst3\"/></VARNEL>");

    std::thread host ([&]
                      { restore (p, block); });
    // The message thread is blocked here, so the restore must return without waiting for it, or
    // the join would never end.
    host.join();

    EXPECT_FALSE (p.hasPlugin()); // not yet: the load runs on the message thread
    // Waits for both conditions, because a plug-in may be present while its load is still running.
    ASSERT_TRUE (varnel::test::pumpUntil ([&]
                                          { return p.hasPlugin() && p.getLoadState() != VarnelProcessor::LoadState::loading; }));
    EXPECT_TRUE (p.getStatusText().startsWith ("Y ")) << p.getStatusText();
}
} // namespace
