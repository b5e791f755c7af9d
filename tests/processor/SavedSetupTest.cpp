// The saved-state document on its own: what is written, in which order, and how a
// document the processor did not write is read.
#include "processor/SavedSetup.h"

#include <gtest/gtest.h>

namespace
{
using varnel::SavedSetup;

// Only the fields a round trip needs are filled in. The identifier is the one compared after
// reading back, so it has to differ from a default description's empty one.
juce::PluginDescription gainPlugin()
{
    juce::PluginDescription d;
    d.name = "Gain";
    d.pluginFormatName = "LV2";
    d.fileOrIdentifier = "urn:gain";
    return d;
}

// Text that does not parse and a document that fromXml turns down both come back as an empty
// optional. A malformed case text would therefore look like a refused root, so the texts below
// must be well-formed.
std::optional<SavedSetup> read (const juce::String& text)
{
    const auto xml = juce::parseXML (text);
    return xml != nullptr ? SavedSetup::fromXml (*xml, SavedSetup::parameterTreeType) : std::nullopt;
}

TEST (SavedSetup, WritesTheElementsInTheBlocksOrderAndReadsThemBack)
{
    SavedSetup setup;
    setup.mode = varnel::Mode::dualMono;
    setup.linked = true;
    setup.parameters = std::make_unique<juce::XmlElement> ("PARAMS");
    setup.plugin = gainPlugin();
    // Slot 0 stays empty on purpose: the single STATE written must carry its slot number, or it
    // would be read back into slot 0.
    setup.states[1].append ("side", 4);
    // The first two numbers are the bank and the index within it, then come the name and the
    // optional value.
    setup.names = std::vector<SavedSetup::Name> { { 1, 4, "Side: Ratio", 0.25f } };

    const auto xml = setup.toXml();
    juce::StringArray tags;

    for (auto* child : xml->getChildIterator())
        tags.add (child->getTagName());

    // The comparison depends on order as well as content, so an element written in another place
    // fails here too.
    EXPECT_EQ (tags, juce::StringArray ("PARAMS", "PLUGIN", "STATE", "NAMES")) << "no STATE for the empty slot 0";
    EXPECT_EQ (xml->getStringAttribute ("version"), "1");
    juce::StringArray attributes;

    // Joining each name to its value in document order lets one comparison cover the names,
    // values, order and absence of extras. No process attribute appears, because ownProcess is
    // still at its default.
    for (int i = 0; i < xml->getNumAttributes(); ++i)
        attributes.add (xml->getAttributeName (i) + "=" + xml->getAttributeValue (i));

    EXPECT_EQ (attributes, juce::StringArray ("version=1", "mode=1", "link=1"));

    const auto back = SavedSetup::fromXml (*xml, SavedSetup::parameterTreeType);
    ASSERT_TRUE (back.has_value());
    EXPECT_EQ (back->mode, varnel::Mode::dualMono);
    EXPECT_TRUE (back->linked);
    ASSERT_TRUE (back->plugin.has_value());
    EXPECT_EQ (back->plugin->fileOrIdentifier, "urn:gain");
    EXPECT_TRUE (back->states[0].isEmpty());
    EXPECT_EQ (back->states[1], setup.states[1]);
    ASSERT_TRUE (back->names.has_value());
    ASSERT_EQ (back->names->size(), 1u);
    EXPECT_EQ ((*back->names)[0].name, "Side: Ratio");
    // The fallback of -1 makes a lost value fail the comparison instead of reading an empty
    // optional.
    EXPECT_FLOAT_EQ ((*back->names)[0].value.value_or (-1.0f), 0.25f);

    // Without a plug-in only the root and the parameters are written.
    SavedSetup empty;
    empty.parameters = std::make_unique<juce::XmlElement> ("PARAMS");
    EXPECT_EQ (empty.toXml()->getNumChildElements(), 1);
    EXPECT_FALSE (empty.toXml()->hasAttribute ("link")) << "unlinked, a block is written as before";
    EXPECT_FALSE (empty.toXml()->hasAttribute ("process")) << "in a helper, a block is written as before";
    empty.ownProcess = false;
    // The fallback text tells a missing attribute from one written as 0.
    EXPECT_EQ (empty.toXml()->getStringAttribute ("process", "absent"), "0");
}

TEST (SavedSetup, ReadsDocumentsByTheRestoreRules)
{
    // One document and what must hold after reading it. Each check gets the optional itself, so a
    // case can also expect a refusal.
    struct Case
    {
        const char* what;
        juce::String text;
        std::function<void (const std::optional<SavedSetup>&)> check;
    };

    // The two blocks differ in length, so a state's size alone tells which STATE element it came
    // from.
    const auto one = juce::MemoryBlock ("x", 1).toBase64Encoding();
    const auto two = juce::MemoryBlock ("xy", 2).toBase64Encoding();

    const Case cases[] = {
        { "another root", "<OTHER mode=\"1\"/>", [] (const auto& s)
          { EXPECT_FALSE (s.has_value()); } },
        { "tags are case-sensitive", "<varnel/>", [] (const auto& s)
          { EXPECT_FALSE (s.has_value()); } },
        { "mode 2 is Stereo", "<VARNEL mode=\"2\"/>", [] (const auto& s)
          { EXPECT_EQ (s->mode, varnel::Mode::stereo); } },
        { "mode abc is Stereo", "<VARNEL mode=\"abc\"/>", [] (const auto& s)
          { EXPECT_EQ (s->mode, varnel::Mode::stereo); } },
        { "no NAMES: none", "<VARNEL/>", [] (const auto& s)
          { EXPECT_FALSE (s->names.has_value()); } },
        { "no link: unlinked", "<VARNEL mode=\"1\"/>", [] (const auto& s)
          { EXPECT_FALSE (s->linked); } },
        { "link 1: linked", "<VARNEL link=\"1\"/>", [] (const auto& s)
          { EXPECT_TRUE (s->linked); } },
        { "link 2 is unlinked, and only the root says", "<VARNEL link=\"2\"><X link=\"1\"/></VARNEL>", [] (const auto& s)
          { EXPECT_FALSE (s->linked); } },
        { "no process: a helper of its own, as blocks from before the setting", "<VARNEL mode=\"1\"/>", [] (const auto& s)
          { EXPECT_TRUE (s->ownProcess); } },
        { "process 1, as earlier builds wrote it: a helper of its own", "<VARNEL process=\"1\"/>", [] (const auto& s)
          { EXPECT_TRUE (s->ownProcess); } },
        { "process 0: the host's process", "<VARNEL process=\"0\"/>", [] (const auto& s)
          { EXPECT_FALSE (s->ownProcess); } },
        { "process 2 is the default", "<VARNEL process=\"2\"/>", [] (const auto& s)
          { EXPECT_TRUE (s->ownProcess); } },
        { "a later STATE replaces an earlier one", "<VARNEL><STATE slot=\"1\">" + two + "</STATE><STATE slot=\"1\">" + one + "</STATE></VARNEL>", [] (const auto& s)
          { EXPECT_EQ (s->states[1].getSize(), 1u); } },
        { "a STATE without a slot is slot 0; slot 2 is ignored", "<VARNEL><STATE>" + one + "</STATE><STATE slot=\"2\">" + two + "</STATE></VARNEL>", [] (const auto& s)
          {
              // A size of 1 also shows that slot 2 did not overwrite slot 0, since its block holds
              // two bytes. The next check rules out its being clamped to slot 1.
              EXPECT_EQ (s->states[0].getSize(), 1u);
              EXPECT_TRUE (s->states[1].isEmpty());
          } },
        { "names outside the banks, or without k or i, are skipped; v is optional", "<VARNEL><NAMES><N k=\"2\" i=\"0\" name=\"a\"/><N k=\"0\" i=\"128\" name=\"b\"/><N i=\"3\" name=\"c\"/><N k=\"1\" name=\"d\"/>"
                                                                                    "<N k=\"1\" i=\"127\" name=\"kept\"/></NAMES></VARNEL>",
          [] (const auto& s)
          {
              ASSERT_TRUE (s->names.has_value());
              // Of five entries only k 1 with i 127, the last index of the last bank, survives. A
              // missing k or i drops the entry, unlike a missing slot, which counts as 0.
              ASSERT_EQ (s->names->size(), 1u);
              EXPECT_EQ ((*s->names)[0].name, "kept");
              EXPECT_FALSE ((*s->names)[0].value.has_value());
          } },
        { "a name is cut to the longest kept, by characters", "<VARNEL><NAMES><N k=\"0\" i=\"0\" name=\"" + juce::String::repeatedString (juce::String::fromUTF8 ("\xe9\x9f\xb3"), 100000) + "\"/></NAMES></VARNEL>", [] (const auto& s)
          {
              ASSERT_EQ (s->names->size(), 1u);
              // The repeated character takes three bytes in UTF-8, so a limit counted in bytes
              // would leave a shorter name or a split character.
              EXPECT_EQ ((*s->names)[0].name, juce::String::repeatedString (juce::String::fromUTF8 ("\xe9\x9f\xb3"), SavedSetup::maxNameLength));
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // A failed ASSERT leaves only that case's check, so the remaining cases still run.
        c.check (read (c.text));
    }

    // The writer keeps no more.
    SavedSetup setup;
    // Names are written only along with a plug-in, so without this line there would be no NAMES
    // element to look up.
    setup.plugin = gainPlugin();
    setup.names = std::vector<SavedSetup::Name> { { 0, 0, juce::String::repeatedString ("x", 1000), {} } };
    // The 1000 characters given must exceed the limit for this to show a cut; raising
    // maxNameLength past that needs a longer name here.
    EXPECT_EQ (setup.toXml()->getChildByName ("NAMES")->getChildElement (0)->getStringAttribute ("name").length(), SavedSetup::maxNameLength);
}
} // namespace
