// The saved-state reader: what it takes from a block a host hands back, and what it
// refuses, whatever the block holds.
#include "ProcessorRig.h"
#include "processor/StateBlock.h"
#include "processor/SavedSetup.h"
#include "support/FramedBlock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>

using namespace varnel;

using varnel::stateBlock::parse;

namespace
{
juce::MemoryBlock framed (const std::string& text)
{
    return varnel::test::framedBlock (text);
}

/** Whether the reader takes the text, asked on a thread of its own, so that a reader
    that never returns fails the case instead of hanging the run. Such a thread is left
    behind with its own copy of the block. */
std::optional<bool> accepts (const std::string& text)
{
    // Shared with the thread instead of referred to, since after a timeout this function returns
    // while the thread may still be reading the block.
    const auto block = std::make_shared<juce::MemoryBlock> (framed (text));
    // The promise is shared for the same reason. A future from std::async would not do here: its
    // destructor waits for the task, so a reader that never returns would hang the run after all.
    auto answer = std::make_shared<std::promise<bool>>();
    auto future = answer->get_future();

    std::thread ([block, answer]
                 { answer->set_value (parse (block->getData(), (int) block->getSize()) != nullptr); })
        .detach();

    // No value means the reader did not answer in time, which the test keeps apart from false, a
    // block it refused.
    if (future.wait_for (std::chrono::seconds (10)) != std::future_status::ready)
        return std::nullopt;

    return future.get();
}

std::string repeated (const std::string& piece, int times)
{
    std::string s;

    for (int i = 0; i < times; ++i)
        s += piece;

    return s;
}

// The root counts as the first level: nested (32) is VARNEL with 31 elements inside one another.
std::string nested (int depth)
{
    return "<VARNEL>" + repeated ("<A>", depth - 1) + repeated ("</A>", depth - 1) + "</VARNEL>";
}

// The root is counted here too, so withChildren (4096) writes 4095 children.
std::string withChildren (int count)
{
    return "<VARNEL>" + repeated ("<N/>", count - 1) + "</VARNEL>";
}

// The root carries no attributes, so the total is the product: withAttributes (64, 64) gives 4096,
// spread over 64 children. The numbered names keep them distinct within an element, as a repeated
// attribute would be refused for that reason instead.
std::string withAttributes (int perElement, int elements)
{
    std::string s = "<VARNEL>";

    for (int e = 0; e < elements; ++e)
    {
        s += "<N";

        for (int a = 0; a < perElement; ++a)
            s += " a" + std::to_string (a) + "=\"1\"";

        s += "/>";
    }

    return s + "</VARNEL>";
}

// Each character takes eight bytes as a reference. For 256 names of 64 characters that makes 16384
// references, but no more than 64 in one value. The block then has 258 elements and 768
// attributes, well inside the limits on both, so the references are what the case tests.
std::string namesOfReferences (int names, int charactersEach)
{
    std::string s = "<VARNEL><NAMES>";

    for (int i = 0; i < names; ++i)
        s += "<N k=\"0\" i=\"" + std::to_string (i) + "\" name=\"" + repeated ("&#38899;", charactersEach) + "\"/>";

    return s + "</NAMES></VARNEL>";
}

// One block for the reader, with the verdict expected of it; the description also becomes the
// test's name.
struct Case
{
    const char* what;
    std::string text;
    bool accepted;
};

// Google Test finds this by its name and parameter types, and prints the description. Without it a
// failure would not show which row it was in readable form.
void PrintTo (const Case& c, std::ostream* os)
{
    *os << c.what;
}

class StateBlockReader : public testing::TestWithParam<Case>
{
};

// The timeout is asserted first, because the answer holds no verdict to compare when the reader
// has not returned.
TEST_P (StateBlockReader, TakesWhatTheFrameworkWritesAndRefusesWhatWouldHangOrExhaustIt)
{
    const auto answer = accepts (GetParam().text);
    ASSERT_TRUE (answer.has_value()) << "the reader did not return within 10 s";
    EXPECT_EQ (*answer, GetParam().accepted);
}

INSTANTIATE_TEST_SUITE_P (
    Table, StateBlockReader,
    testing::Values (
        Case { "the framework's declaration and one root", "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <VARNEL version=\"1\" mode=\"0\"/>", true },
        Case { "comments, character data, single quotes, references in any case", "<!-- a --><VARNEL a='&AMP;&#x41;&#65;'>t&lt;<!-- b -->x<![CDATA[<?\?>]]></VARNEL>\n", true },
        Case { "an instruction inside an element, then text", "<VARNEL version=\"1\"><?\?>A", false },
        Case { "the same, closed", "<VARNEL version=\"1\"><?\?>A</VARNEL>", false },
        Case { "an instruction inside an element, then a child", "<VARNEL><?x y?><A/></VARNEL>", false },
        Case { "a document type with a self-referring entity", "<!DOCTYPE V [<!ENTITY a \"&a;\">]><VARNEL>&a;</VARNEL>", false },
        Case { "an unknown entity", "<VARNEL>&nbsp;</VARNEL>", false },
        Case { "an ampersand that starts no reference", "<VARNEL>" + repeated ("&a", 20000) + "</VARNEL>", false },
        Case { "character number zero", "<VARNEL a=\"&#0;\"/>", false },
        Case { "a surrogate", "<VARNEL a=\"&#xD800;\"/>", false },
        Case { "beyond the last character", "<VARNEL>&#1114112;</VARNEL>", false },
        Case { "an end tag of another element", "<VARNEL><PARAMS></VARNEL></PARAMS>", false },
        Case { "no end tag", "<VARNEL><PARAMS/>", false },
        Case { "an end tag cut before its '>'", "<VARNEL><PARAMS/></VARNEL", false },
        Case { "text after the root", "<VARNEL/> x", false },
        Case { "a second root", "<VARNEL/><VARNEL/>", false },
        Case { "a repeated attribute", "<VARNEL mode=\"1\" mode=\"0\"/>", false },
        Case { "an unquoted value", "<VARNEL mode=1/>", false },
        Case { "space after '<'", "< VARNEL/>", false },
        Case { "32 levels", nested (32), true },
        Case { "33 levels", nested (33), false },
        Case { "4096 elements", withChildren (4096), true },
        Case { "4097 elements", withChildren (4097), false },
        Case { "64 attributes on one element", withAttributes (64, 1), true },
        Case { "65 attributes on one element", withAttributes (65, 1), false },
        Case { "4096 attributes", withAttributes (64, 64), true },
        Case { "4097 attributes", withAttributes (1, 4097), false },
        Case { "a name of 256 bytes", "<VARNEL " + std::string (256, 'a') + "=\"\"/>", true },
        Case { "a name of 257 bytes", "<VARNEL " + std::string (257, 'a') + "=\"\"/>", false },
        // Each reference in a value regrows it by copying all of it. 256 proxy names of
        // 64 characters, each written as a reference, cost little.
        Case { "256 names of escaped characters", namesOfReferences (256, 64), true },
        Case { "one value of 32768 references", "<VARNEL a=\"" + repeated ("&lt;", 32768) + "\"/>", false },
        Case { "a long value without references", "<VARNEL a=\"" + std::string (1 << 22, 'x') + "\"/>", true }),
    [] (const testing::TestParamInfo<Case>& row)
    {
        // Google Test allows only letters, digits and underscores in these names, and no two
        // alike. "the framework's declaration and one root" becomes
        // "the_frameworks_declaration_and_one_root". Two descriptions that differ only in
        // punctuation would collide.
        auto name = juce::String (row.param.what).retainCharacters ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 ");
        return juce::StringArray::fromTokens (name, " ", "").joinIntoString ("_").toStdString();
    });

// The question here is whether a block can be handed to the framework's reader, not whether it is
// one of this processor's own. Another root element is fine, and so is a block which that reader
// gives up on before it parses any text.
TEST (StateBlockReader, SaysWhichBlocksTheFrameworksReaderCanBeGiven)
{
    using varnel::stateBlock::isSafeForFrameworkReader;
    const auto safe = [] (const juce::MemoryBlock& block)
    { return isSafeForFrameworkReader (block.getData(), (int) block.getSize()); };

    // What a hosted VST3's state holds, and what it might hold in a damaged project.
    EXPECT_TRUE (safe (framed ("<VST3PluginState><IComponent>4.AAAAAA</IComponent></VST3PluginState>")));
    // The same state damaged: an instruction inside an element that is never closed. In the next
    // one, ampersands begin no valid reference.
    EXPECT_FALSE (safe (framed ("<VST3PluginState><IComponent>4.AAAAAA</IComponent><?\?>A")));
    EXPECT_FALSE (safe (framed ("<VST3PluginState>&a&a&a")));

    // Blocks the framework's reader does not parse at all.
    const char turtle[] = "<urn:x/savedState> a pset:Preset ; lv2:appliesTo <urn:x> .";
    // The size leaves out the array's terminating zero. The text begins with '<' as XML would, but
    // has no frame in front, so it never reaches the XML parser.
    EXPECT_TRUE (safe (juce::MemoryBlock (turtle, sizeof (turtle) - 1)));
    EXPECT_TRUE (safe (juce::MemoryBlock()));

    auto noLength = framed ("<?\?>A");
    // The length follows the four-byte marker, low byte first. The text is five bytes long, so
    // clearing byte 4 turns the stored length into zero while the harmful text stays in place.
    static_cast<char*> (noLength.getData())[4] = 0;
    EXPECT_TRUE (safe (noLength));
}

// Builds a setup by hand, writes it in three of the framework's text formats and requires the
// reader to return an equal tree each time. This guards the other side of the strict reader:
// nothing the framework writes itself may be refused.
TEST (StateBlockReader, ReadsTheFrameworksOwnWritingAsTheFrameworkDoes)
{
    // Every character the writer escapes, in attribute values and text.
    const auto awkward = juce::String::fromUTF8 ("Mid: A&B <\"x\"> 'q' \t\x01\n\xe9\xe9\xe9 \xe9\x9f\xb3 \xf0\x9f\x8e\x9b");
    juce::XmlElement root ("VARNEL");
    root.setAttribute ("version", 1);
    root.setAttribute ("mode", 1);
    auto* plugin = root.createNewChildElement ("PLUGIN");
    plugin->setAttribute ("name", awkward);
    plugin->setAttribute ("file", "/home/me/.vst3/" + awkward + ".vst3");
    // The state's bytes go in as base64, so this element holds plain text while the attributes
    // carry the awkward characters themselves.
    root.createNewChildElement ("STATE")->addTextElement (juce::MemoryBlock (awkward.toRawUTF8(), awkward.getNumBytesAsUTF8()).toBase64Encoding());
    auto* names = root.createNewChildElement ("NAMES");

    for (int i = 0; i < 128; ++i)
    {
        auto* n = names->createNewChildElement ("N");
        n->setAttribute ("k", i % 2);
        n->setAttribute ("i", i);
        // The number at the end makes every name different, so a lost or swapped element cannot go
        // unnoticed.
        n->setAttribute ("name", awkward + juce::String (i));
    }

    // With line breaks and a declaration, all on one line, and without the declaration.
    for (const auto& format : { juce::XmlElement::TextFormat(), juce::XmlElement::TextFormat().singleLine(), juce::XmlElement::TextFormat().withoutHeader() })
    {
        juce::MemoryBlock block;
        // False makes the stream start from an empty block instead of appending to what is there.
        juce::MemoryOutputStream out (block, false);
        const auto text = root.toString (format);
        // The frame is written by hand because copyXmlToBinary offers no choice of text format:
        // marker, length, text and a closing zero byte.
        out.writeInt (0x21324356);
        // Counted in bytes, not characters; the two differ here, as the names hold characters of
        // several bytes. The closing zero is not included.
        out.writeInt ((int) text.getNumBytesAsUTF8());
        out << text;
        out.writeByte (0);
        // The stream may have reserved more than it wrote; flushing trims the block, so that
        // getSize below is the true size.
        out.flush();

        const auto read = parse (block.getData(), (int) block.getSize());
        ASSERT_NE (read, nullptr) << text;
        // False makes the order of attributes count as well.
        EXPECT_TRUE (read->isEquivalentTo (&root, false));
    }
}

//==============================================================================
/** The saved "PARAMS" as "id=value" in their order, with any other attribute or element. */
juce::StringArray savedParameters (VarnelProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    const auto xml = parse (block.getData(), (int) block.getSize());
    juce::StringArray entries;

    // This text fails both the pattern and the count in the test, so a state that cannot be read
    // does not pass for an empty one.
    if (xml == nullptr)
        return { "no state" };

    for (auto* child : xml->getChildByName (varnel::SavedSetup::parameterTreeType)->getChildIterator())
    {
        auto entry = child->getTagName() + ":";

        for (int i = 0; i < child->getNumAttributes(); ++i)
            entry << " " << child->getAttributeName (i) << "=" << child->getAttributeValue (i);

        entries.add (entry);
    }

    return entries;
}

void restoreText (VarnelProcessor& processor, const std::string& text)
{
    const auto block = framed (text);
    processor.setStateInformation (block.getData(), (int) block.getSize());
}

// Each row restores a block into a fresh processor whose parameters were moved first, then
// compares what it saves with the row's values and the defaults for everything else.
TEST (StateBlockRestore, KeepsOneValueAParameterHoldsForEachParameterAndNothingElse)
{
    struct Row
    {
        const char* what;
        std::string params;
        // The values saved after the restore that are not the defaults.
        std::map<juce::String, float> set;
    };

    // A value the parameter cannot hold is dropped, not rounded: 1.5 for listen and 0.5 for a
    // switch both give the default. A finite gain outside the range is held at the nearer end
    // instead, so 40 becomes 12. The text 1e39 is more than a float can hold and is treated like
    // "nan". With an id given twice the later value wins, so -6 and then -12 leaves -12.
    const Row rows[] = {
        { "the processor's own writing", "<PARAM id=\"listen\" value=\"1.0\"/><PARAM id=\"in_side\" value=\"-3.5\"/>", { { "listen", 1.0f }, { "in_side", -3.5f } } },
        { "an unknown id", "<PARAM id=\"zzz\" value=\"3\"/><PARAM id=\"a001\" value=\"1\"/>", {} },
        { "another element with a parameter's id", "<FOO id=\"in_side\" value=\"-30\"/>", {} },
        { "another attribute", "<PARAM id=\"in_side\" value=\"-6\" extra=\"x\"/>", { { "in_side", -6.0f } } },
        { "an id twice: the later value", "<PARAM id=\"in_side\" value=\"-6\"/><PARAM id=\"in_side\" value=\"-12\"/>", { { "in_side", -12.0f } } },
        { "listen by name", "<PARAM id=\"listen\" value=\"Mid\"/>", {} },
        { "listen between two choices", "<PARAM id=\"listen\" value=\"1.5\"/>", {} },
        { "listen past the last choice", "<PARAM id=\"listen\" value=\"7\"/>", {} },
        { "listen below the first", "<PARAM id=\"listen\" value=\"-1\"/>", {} },
        { "listen empty", "<PARAM id=\"listen\" value=\"\"/>", {} },
        { "listen without a value", "<PARAM id=\"listen\"/>", {} },
        { "listen as a number with text after it", "<PARAM id=\"listen\" value=\"2 (Side)\"/>", {} },
        { "a switch half on", "<PARAM id=\"ms\" value=\"0.5\"/><PARAM id=\"bypass\" value=\"1\"/>", { { "bypass", 1.0f } } },
        { "a gain that is not a number", "<PARAM id=\"in_side\" value=\"nan\"/><PARAM id=\"out_side\" value=\"1e39\"/>", {} },
        { "a gain beyond its range is held at its end", "<PARAM id=\"in_side\" value=\"40\"/>", { { "in_side", 12.0f } } },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        varnel::test::ProcessorRig rig;
        std::map<juce::String, float> expected;

        // Off their defaults first, so that a value the restore leaves alone shows.
        for (const auto& [id, value] : { std::pair { "in_side", 6.0f }, { "out_mid", -20.0f }, { "listen", 2.0f }, { "ms", 0.0f } })
            rig.set (id, value);

        // A parameter the block leaves out, or gives in an unusable form, must return to its
        // default and not keep its earlier value. After the row "listen by name", in_side may no
        // longer be at the 6 set above.
        for (const char* id : { "in_mid", "in_side", "out_mid", "out_side", "listen", "bypass", "ms" })
            expected[id] = row.set.count (id) > 0 ? row.set.at (id) : rig.param (id).convertFrom0to1 (rig.param (id).getDefaultValue());

        // No plug-in is named in the block, so the restore concerns the parameters alone.
        restoreText (*rig.processor, "<VARNEL version=\"1\" mode=\"0\"><PARAMS>" + row.params + "</PARAMS></VARNEL>");
        const auto after = savedParameters (*rig.processor);
        std::map<juce::String, float> saved;

        // Every parameter once, by id and value only.
        for (const auto& entry : after)
        {
            // Takes everything after " value=" to the end of the entry, so a further attribute
            // ends up in it and fails the check on digits, as "nan" or "inf" would.
            const auto value = entry.fromFirstOccurrenceOf (" value=", false, false);
            EXPECT_TRUE (entry.startsWith ("PARAM: id=") && value.isNotEmpty() && value.containsOnly ("0123456789.-")) << entry;
            saved[entry.fromFirstOccurrenceOf ("id=", false, false).upToFirstOccurrenceOf (" ", false, false)] = value.getFloatValue();
        }

        // The map merges entries with the same id, so only this count shows a parameter that was
        // saved twice.
        EXPECT_EQ (after.size(), 7);
        EXPECT_EQ (saved, expected) << after.joinIntoString (", ");

        // What the parameters hold is what is saved.
        for (const auto& [id, value] : expected)
            EXPECT_FLOAT_EQ (rig.param (id.toRawUTF8()).convertFrom0to1 (rig.param (id.toRawUTF8()).getValue()), value) << id;
    }
}

// Gives the processor a block with far longer names than it keeps, then saves and restores twice.
// The names must be cut at the first restore and come out unchanged from then on.
TEST (StateBlockRestore, NamesAreCutToTheLongestKeptAndStaySoThroughSaves)
{
    using varnel::SavedSetup;
    varnel::test::ProcessorRig rig;

    // A plug-in that cannot load keeps the names the block gave, for every save.
    SavedSetup setup;
    juce::PluginDescription missing;
    missing.name = "Gone";
    missing.pluginFormatName = "VST3";
    missing.fileOrIdentifier = "/nonexistent/Gone.vst3";
    setup.plugin = missing;
    // The names are optional in a setup, so the list has to be created before anything can be
    // added to it.
    setup.names.emplace();

    // Division gives the bank and the remainder the index within it: with 128 to a bank, i = 130
    // is bank 1, index 2. Each name starts with a character of three bytes, so a cut counted in
    // bytes would give a different result from one counted in characters.
    for (int i = 0; i < 2 * SavedSetup::proxiesPerBank; ++i)
        setup.names->push_back ({ i / SavedSetup::proxiesPerBank, i % SavedSetup::proxiesPerBank, juce::String::fromUTF8 ("\xe9\x9f\xb3 ") + juce::String (i), {} });

    // 100 KB names, as a foreign writer might leave them: the codec's own writer cuts them.
    juce::XmlElement written (*setup.toXml());
    const auto tail = juce::String::repeatedString ("x", 100 * 1024);

    for (auto* n : written.getChildByName ("NAMES")->getChildIterator())
        n->setAttribute ("name", n->getStringAttribute ("name") + tail);

    // Finds the written name by position, relying on the names being written bank by bank in index
    // order, and cuts it by characters.
    const auto expectedName = [&] (const SavedSetup::Name& name)
    {
        return written.getChildByName ("NAMES")->getChildElement (name.bank * SavedSetup::proxiesPerBank + name.index)->getStringAttribute ("name").substring (0, SavedSetup::maxNameLength);
    };

    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (written, block);
    // Makes sure the long names really are in the block. With 256 names the tails alone come to
    // 256 * 102400 bytes, exactly 25 MiB, and the rest of the text takes it beyond that.
    ASSERT_GT (block.getSize(), (size_t) 25 << 20);
    rig.processor->setStateInformation (block.getData(), (int) block.getSize());
    varnel::test::waitForLoad (*rig.processor);

    // The first round checks the names as cut from the long block, the second what is left after
    // the processor has read back its own save.
    for (int save = 0; save < 2; ++save)
    {
        juce::MemoryBlock saved;
        rig.processor->getStateInformation (saved);
        // Under 1 MiB, which the save could not be if the long names were still carried along.
        EXPECT_LT (saved.getSize(), (size_t) 1 << 20);

        const auto xml = parse (saved.getData(), (int) saved.getSize());
        ASSERT_NE (xml, nullptr);
        const auto back = SavedSetup::fromXml (*xml, SavedSetup::parameterTreeType);
        ASSERT_TRUE (back.has_value() && back->names.has_value());
        // Without the full count, names that went missing would simply not be compared in the loop
        // below.
        ASSERT_EQ (back->names->size(), (size_t) 2 * SavedSetup::proxiesPerBank);

        for (const auto& name : *back->names)
            EXPECT_EQ (name.name, expectedName (name));

        // The host's list shows the same.
        EXPECT_EQ (rig.processor->getProxy (1, 127).getName (1024).length(), SavedSetup::maxNameLength);
        // Feeds the save back in, so that the next round tests a restore from the processor's own
        // writing.
        rig.processor->setStateInformation (saved.getData(), (int) saved.getSize());
        varnel::test::waitForLoad (*rig.processor);
    }
}
} // namespace
