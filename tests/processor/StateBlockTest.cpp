// The saved-state reader: what it takes from a block a host hands back, and what it
// refuses, whatever the block holds.
#include "processor/StateBlock.h"
#include "support/FramedBlock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>

using varnel::stateBlock::parse;

namespace
{
// The tests build blocks through this one helper, except where a case needs a block with no frame
// or with a text format of the framework's writer.
juce::MemoryBlock framed (const std::string& text)
{
    return varnel::test::framedBlock (text);
}

/** Whether the reader takes the text, asked on a thread of its own, so that a reader
    that never returns fails the case instead of hanging the run. Such a thread is left
    behind with its own copy of the block. */
std::optional<bool> accepts (const std::string& text)
{
    // Held through a shared pointer that the thread's lambda copies: if the wait below gives up,
    // accepts returns while the reader may still be going through these bytes, and a local block
    // would be gone under it.
    const auto block = std::make_shared<juce::MemoryBlock> (framed (text));
    // Shared for the same reason: a thread that answers after the wait has ended still needs a
    // live promise to set.
    auto answer = std::make_shared<std::promise<bool>>();
    auto future = answer->get_future();

    // Detached because the destructor of a joinable std::thread ends the program, and joining
    // would wait for the very hang this is meant to catch. A future taken from a promise, unlike
    // one from std::async, does not block when it is destroyed.
    std::thread ([block, answer]
                 { answer->set_value (parse (block->getData(), (int) block->getSize()) != nullptr); })
        .detach();

    // No answer in time is an empty optional, not false, so that a hang is never counted as a
    // refusal by a row that expects one.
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

// The depth counts the root: nested (3) is VARNEL with two A elements inside each other, and
// nested (1) is the bare root.
std::string nested (int depth)
{
    return "<VARNEL>" + repeated ("<A>", depth - 1) + repeated ("</A>", depth - 1) + "</VARNEL>";
}

// The count includes the root, so withChildren (4096) writes 4095 N elements.
std::string withChildren (int count)
{
    return "<VARNEL>" + repeated ("<N/>", count - 1) + "</VARNEL>";
}

// The root carries no attributes, so the total is perElement times elements: 64 on each of 64
// elements make 4096. Names run a0, a1 and so on and start again in each element, because a name
// repeated within one element is refused for that reason alone.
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

// Spreads the references over many short values. If each reference copies what is already there,
// 64 in a value copy about 64 * 63 / 2 = 2016 characters, or some 516,000 over 256 names, while
// 32768 in a single value would copy about 537 million. The index runs past 127 here, which this
// reader does not mind: the bank rules belong to the codec.
std::string namesOfReferences (int names, int charactersEach)
{
    std::string s = "<VARNEL><NAMES>";

    for (int i = 0; i < names; ++i)
        s += "<N k=\"0\" i=\"" + std::to_string (i) + "\" name=\"" + repeated ("&#38899;", charactersEach) + "\"/>";

    return s + "</NAMES></VARNEL>";
}

// One row of the table. The title in what also becomes the test's name, so it has to stay unique
// once its punctuation is taken out.
struct Case
{
    const char* what;
    std::string text;
    bool accepted;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Case. It
// prints the title alone, as a row's text can be 4 MiB long.
void PrintTo (const Case& c, std::ostream* os)
{
    *os << c.what;
}

// Carries nothing but the row. The plain TESTs further down share its name without using it: they
// are registered as StateBlockReader, the rows as Table/StateBlockReader.
class StateBlockReader : public testing::TestWithParam<Case>
{
};

TEST_P (StateBlockReader, TakesWhatTheFrameworkWritesAndRefusesWhatWouldHangOrExhaustIt)
{
    const auto answer = accepts (GetParam().text);
    // ASSERT rather than EXPECT, since the next line dereferences the answer.
    ASSERT_TRUE (answer.has_value()) << "the reader did not return within 10 s";
    EXPECT_EQ (*answer, GetParam().accepted);
}

// Limits come in pairs, the last value taken and the first refused, so moving a limit in the
// reader means changing both rows. The backslash between two question marks keeps the compiler
// from seeing a trigraph, which would turn them and the '>' into a brace. 1114112 is 0x110000, one
// past the last Unicode character. The last two rows show that references, not length, are what is
// bounded: 32768 of them are refused, 4194304 plain characters are taken.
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
        // GoogleTest allows only letters, digits and underscores in a name and no duplicates.
        // Spaces survive the filter so that the words can be split and joined again: "text after
        // the root" becomes text_after_the_root.
        auto name = juce::String (row.param.what).retainCharacters ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 ");
        return juce::StringArray::fromTokens (name, " ", "").joinIntoString ("_").toStdString();
    });

// The check is not tied to our own document: its root here is VST3PluginState. It also answers
// true for a block that the framework would turn away before parsing, since there is then no text
// to get stuck on.
TEST (StateBlockReader, SaysWhichBlocksTheFrameworksReaderCanBeGiven)
{
    using varnel::stateBlock::isSafeForFrameworkReader;
    const auto safe = [] (const juce::MemoryBlock& block)
    { return isSafeForFrameworkReader (block.getData(), (int) block.getSize()); };

    // What a hosted VST3's state holds, and what it might hold in a damaged project.
    EXPECT_TRUE (safe (framed ("<VST3PluginState><IComponent>4.AAAAAA</IComponent></VST3PluginState>")));
    EXPECT_FALSE (safe (framed ("<VST3PluginState><IComponent>4.AAAAAA</IComponent><?\?>A")));
    EXPECT_FALSE (safe (framed ("<VST3PluginState>&a&a&a")));

    // Blocks the framework's reader does not parse at all.
    const char turtle[] = "<urn:x/savedState> a pset:Preset ; lv2:appliesTo <urn:x> .";
    // The size leaves out the literal's terminating zero. The block opens with text where the
    // framework looks for its magic number.
    EXPECT_TRUE (safe (juce::MemoryBlock (turtle, sizeof (turtle) - 1)));
    EXPECT_TRUE (safe (juce::MemoryBlock()));

    // The length is the little-endian number in bytes 4 to 7. This text has five characters, so
    // clearing byte 4 alone makes the length 0 while the text itself stays in the block.
    auto noLength = framed ("<?\?>A");
    static_cast<char*> (noLength.getData())[4] = 0;
    EXPECT_TRUE (safe (noLength));
}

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
    root.createNewChildElement ("STATE")->addTextElement (juce::MemoryBlock (awkward.toRawUTF8(), awkward.getNumBytesAsUTF8()).toBase64Encoding());
    auto* names = root.createNewChildElement ("NAMES");

    // Each name ends in its own index, so elements that were swapped, dropped or doubled on the
    // way would not compare equal.
    for (int i = 0; i < 128; ++i)
    {
        auto* n = names->createNewChildElement ("N");
        n->setAttribute ("k", i % 2);
        n->setAttribute ("i", i);
        n->setAttribute ("name", awkward + juce::String (i));
    }

    // With line breaks and a declaration, on a single line, and without the declaration: the white
    // space and the prologue around the elements differ, the document does not.
    for (const auto& format : { juce::XmlElement::TextFormat(), juce::XmlElement::TextFormat().singleLine(), juce::XmlElement::TextFormat().withoutHeader() })
    {
        juce::MemoryBlock block;
        // The frame is written by hand because copyXmlToBinary offers no choice of text format. It
        // is the magic number, the byte count of the text alone, the text and a zero byte.
        juce::MemoryOutputStream out (block, false);
        const auto text = root.toString (format);
        out.writeInt (0x21324356);
        out.writeInt ((int) text.getNumBytesAsUTF8());
        out << text;
        out.writeByte (0);
        // The stream grows the block ahead of what is written, and flush trims it to the written
        // size. Without it getSize below would count the spare room, as the stream is still alive.
        out.flush();

        const auto read = parse (block.getData(), (int) block.getSize());
        ASSERT_NE (read, nullptr) << text;
        // With false the order of attributes has to match as well.
        EXPECT_TRUE (read->isEquivalentTo (&root, false));
    }
}
} // namespace
