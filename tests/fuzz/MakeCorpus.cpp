// Writes the state fuzzer's seed corpus: small valid blocks of each kind a project holds,
// written by SavedSetup, and broken ones of each kind a damaged or foreign project
// holds, made by editing what it wrote; and the inputs fuzzer's:
// moduleinfo.json files, memory files and typed gains, each behind the byte that picks
// its reader.
//
//   varnel_fuzz_seeds <state folder> <inputs folder>
#include "processor/SavedSetup.h"
#include "processor/VarnelProcessor.h"
#include "support/FramedBlock.h"

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

using namespace varnel;

namespace
{
using varnel::Mode;
using varnel::SavedSetup;

constexpr auto kMissingVst3 = "/nonexistent/Missing Squeeze.vst3";

juce::MemoryBlock blockOf (const juce::XmlElement& root)
{
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (root, block);
    return block;
}

/** A parameter tree as the processor writes it, with a few values moved off their defaults. */
std::unique_ptr<juce::XmlElement> parameterTree()
{
    static const auto text = []
    {
        VarnelProcessor processor;
        auto& tree = processor.getValueTreeState();

        for (const auto& [id, plain] : { std::pair { "in_mid", -6.5f }, { "out_side", 3.0f }, { "listen", 2.0f }, { "ms", 0.0f } })
        {
            auto* parameter = tree.getParameter (id);
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (plain));
        }

        return tree.copyState().toXmlString();
    }();

    return juce::parseXML (text);
}

juce::PluginDescription missingPlugin (const juce::String& format, const juce::String& fileOrIdentifier)
{
    juce::PluginDescription description;
    description.name = "Missing Squeeze";
    description.pluginFormatName = format;
    description.category = "Dynamics";
    description.manufacturerName = "Nobody";
    description.version = "1.2.3";
    description.fileOrIdentifier = fileOrIdentifier;
    description.uniqueId = 0x1234abcd;
    description.numInputChannels = 2;
    description.numOutputChannels = 2;
    return description;
}

/** A setup as a project saves it: the mode and the parameter tree, optionally a plug-in. */
SavedSetup setup (Mode mode, std::optional<juce::PluginDescription> plugin = {})
{
    SavedSetup s;
    s.mode = mode;
    s.parameters = parameterTree();
    s.plugin = std::move (plugin);
    return s;
}

juce::MemoryBlock bytes (const char* text)
{
    return juce::MemoryBlock (text, std::strlen (text));
}

//==============================================================================
// What the codec never writes is made by editing a document it wrote.

/** Replaces the text of the codec's first "STATE" element. */
void setStateText (juce::XmlElement& root, const juce::String& text)
{
    auto* state = root.getChildByName ("STATE");
    state->deleteAllTextElements();
    state->addTextElement (text);
}

/** Adds a "STATE" element with any slot text and any content. */
void addState (juce::XmlElement& root, const juce::String& slot, const juce::String& text)
{
    auto* state = root.createNewChildElement ("STATE");

    if (slot.isNotEmpty())
        state->setAttribute ("slot", slot);

    state->addTextElement (text);
}

auto dualMissingVst3Setup()
{
    auto s = setup (Mode::dualMono, missingPlugin ("VST3", kMissingVst3));
    s.states = { bytes ("mid instance settings"), bytes ("side instance settings") };
    s.names = { { { 0, 0, "Mid: Threshold", {} }, { 0, 1, "Mid: Ratio", {} }, { 1, 0, "Side: Threshold", {} }, { 1, 1, "Side: Ratio", {} } } };
    return s;
}

juce::MemoryBlock dualMissingVst3()
{
    return blockOf (*dualMissingVst3Setup().toXml());
}

std::string documentOf (const juce::MemoryBlock& block)
{
    return std::string (static_cast<const char*> (block.getData()) + 8, block.getSize() - 9);
}

/** The block form around any bytes, with the length field as given. */
juce::MemoryBlock framed (const std::string& text, juce::uint32 lengthField)
{
    return varnel::test::framedBlock (text, lengthField);
}

/** A block whose content would change everything, under a root that is not ours. */
juce::MemoryBlock foreign (const char* tag)
{
    auto s = setup (Mode::dualMono, missingPlugin ("VST3", "/nonexistent/Other.vst3"));
    s.names.emplace();
    auto root = s.toXml();
    root->setTagName (tag);
    return blockOf (*root);
}

/** A block with a missing plug-in and one state text as given. */
juce::MemoryBlock withState (const char* text)
{
    auto s = setup (Mode::stereo, missingPlugin ("VST3", kMissingVst3));
    s.states[0] = bytes ("replaced");
    auto root = s.toXml();
    setStateText (*root, text);
    return blockOf (*root);
}

const std::vector<std::pair<const char*, std::function<juce::MemoryBlock()>>> kSeeds {
    { "plain.bin", []
      { return blockOf (*setup (Mode::stereo).toXml()); } },
    { "dual-missing-vst3.bin", dualMissingVst3 },
    { "dual-linked-missing-vst3.bin", []
      {
          auto s = dualMissingVst3Setup();
          s.linked = true;
          return blockOf (*s.toXml());
      } },
    { "stereo-missing-lv2.bin", []
      {
          auto s = setup (Mode::stereo, missingPlugin ("LV2", "urn:korrin:fuzz:missing"));
          s.states[0] = bytes ("stereo instance settings");
          s.names = { { { 0, 0, "Threshold", {} }, { 0, 127, "Last", {} } } };
          return blockOf (*s.toXml());
      } },
    // Created through the asynchronous path, which reports its failure by message.
    { "unknown-format.bin", []
      { return blockOf (*setup (Mode::dualMono, missingPlugin ("AudioUnit", "aufx,Sqz ,Nbdy")).toXml()); } },
    { "truncated.bin", []
      {
          auto block = dualMissingVst3();
          block.setSize (block.getSize() * 3 / 5);
          return block;
      } },
    { "wrong-magic.bin", []
      {
          auto block = blockOf (*setup (Mode::dualMono).toXml());
          static_cast<char*> (block.getData())[0] ^= 0x01;
          return block;
      } },
    { "empty.bin", []
      { return juce::MemoryBlock(); } },
    { "other-root.bin", []
      { return foreign ("PLUGINSTATE"); } },
    { "lowercase-root.bin", []
      { return foreign ("varnel"); } },
    // The framework takes the smaller of the stored length and the bytes present.
    { "huge-length.bin", []
      {
          const auto text = documentOf (dualMissingVst3());
          return framed (text, 0x7fffffff);
      } },
    { "bad-base64.bin", []
      {
          auto s = setup (Mode::stereo, missingPlugin ("VST3", kMissingVst3));
          s.names.emplace();
          auto root = s.toXml();
          // The states go where the codec puts them, before the names.
          auto* names = root->getChildByName ("NAMES");
          root->removeChildElement (names, false);
          addState (*root, "0", juce::String::fromUTF8 ("12.!!$$ \xc3\xa9~~"));
          addState (*root, "1", "no dot at all");
          addState (*root, "", "4.ABCDEFGHIJKLMNOP");
          addState (*root, "7", bytes ("ignored slot").toBase64Encoding());
          addState (*root, "1", "40.AB");
          root->addChildElement (names);
          return blockOf (*root);
      } },
    { "names-out-of-range.bin", []
      {
          auto s = setup (Mode::dualMono, missingPlugin ("VST3", kMissingVst3));
          s.names = { {
              { 2, 0, "bank 2", {} },
              { 0, 128, "index 128", {} },
              { -1, 0, "bank -1", {} },
              { 0, -1, "index -1", {} },
              { 0, 3, "no bank", {} },
              { 1, 0, "no index", {} },
              { 1, 127, "long", {} },
          } };
          auto root = s.toXml();
          auto* names = root->getChildByName ("NAMES");
          // Longer than the codec writes.
          names->getChildElement (6)->setAttribute ("name", juce::String::repeatedString ("long ", 220));
          names->getChildElement (4)->removeAttribute ("k");
          names->getChildElement (5)->removeAttribute ("i");
          names->createNewChildElement ("X")->setAttribute ("k", 0);
          return blockOf (*root);
      } },
    // What only another writer leaves: ids of no parameter, an id twice, another element,
    // another attribute, and values no parameter holds.
    { "foreign-parameters.bin", []
      {
          auto root = setup (Mode::stereo).toXml();
          auto* params = root->getChildByName (SavedSetup::parameterTreeType);
          params->getChildByAttribute ("id", "listen")->setAttribute ("value", "Mid");
          params->getChildByAttribute ("id", "ms")->setAttribute ("value", "0.5");
          params->getChildByAttribute ("id", "in_side")->setAttribute ("extra", "x");
          params->createNewChildElement ("PARAM")->setAttribute ("id", "zzz");
          params->getChildElement (params->getNumChildElements() - 1)->setAttribute ("value", "3");
          auto* twice = params->createNewChildElement ("PARAM");
          twice->setAttribute ("id", "in_mid");
          twice->setAttribute ("value", "-12");
          auto* other = params->createNewChildElement ("FOO");
          other->setAttribute ("id", "out_mid");
          other->setAttribute ("value", "-30");
          params->setAttribute ("note", "kept nowhere");
          return blockOf (*root);
      } },
    { "long-names.bin", []
      {
          auto root = dualMissingVst3Setup().toXml();
          auto* names = root->getChildByName ("NAMES");
          names->getChildElement (0)->setAttribute ("name", juce::String::repeatedString ("x", 1000));
          names->getChildElement (1)->setAttribute ("name", juce::String::repeatedString (juce::String::fromUTF8 ("\xe9\x9f\xb3"), 300));
          return blockOf (*root);
      } },
    { "deep-nesting.bin", []
      {
          auto s = setup (Mode::stereo, missingPlugin ("VST3", kMissingVst3));
          s.states[0] = bytes ("replaced");
          auto root = s.toXml();
          auto* params = root->getChildByName (SavedSetup::parameterTreeType);
          auto* state = root->getChildByName ("STATE");
          state->deleteAllTextElements();

          for (int depth = 0; depth < 64; ++depth)
          {
              params = params->createNewChildElement ("PARAM");
              // Text after the child: the framework's single-line writer fails on an
              // element that follows a text node.
              auto* inner = state->createNewChildElement ("STATE");
              state->addTextElement ("A");
              state = inner;
          }

          return blockOf (*root);
      } },

    // Faults found by fuzzing, kept as reproducers.
    // A negative byte count in a "STATE" text: the decoder sizes its block from it and throws.
    { "fault-negative-state-count.bin", []
      { return withState ("-1.A"); } },
    // A byte count far above what the text holds: a block of a few hundred bytes becomes
    // a megabyte held and saved again.
    { "fault-huge-state-count.bin", []
      { return withState ("1000000.A"); } },
    // "nan" reads as a number: the parameter and the gain the audio path uses become NaN.
    { "fault-nan-parameter.bin", []
      {
          auto root = setup (Mode::stereo).toXml();
          root->getChildByName (SavedSetup::parameterTreeType)->getChildByAttribute ("id", "in_mid")->setAttribute ("value", "nan");
          return blockOf (*root);
      } },
    // Text that is not UTF-8: a lead byte just before the end makes the framework's XML
    // parser read past the end of the text.
    { "fault-invalid-utf8.bin", []
      {
          const std::string text = "<VARNEL version=\"1\" mode=\"0\">\xff";
          return framed (text, (juce::uint32) text.size());
      } },
    // A processing instruction inside an element, then text: the framework's parser reads
    // the instruction again and again, and the restore never returns.
    { "fault-instruction-then-text.bin", []
      {
          const std::string text = "<VARNEL version=\"1\"><?\?>A";
          return framed (text, (juce::uint32) text.size());
      } },
};

std::string repeated (const std::string& piece, int times)
{
    std::string s;

    for (int i = 0; i < times; ++i)
        s += piece;

    return s;
}

constexpr auto kModuleInfo = R"({
  "Name": "Fuzz Bundle",
  "Version": "1.0.0",
  "Factory Info": { "Vendor": "Nobody Audio", "URL": "", "E-Mail": "", "Flags": { "Unicode": true } },
  "Compatibility": { "Classes": [] },
  "Classes": [
    { "CID": "00112233445566778899AABBCCDDEEFF", "Category": "Audio Module Class", "Name": "Fuzz Comp",
      "Vendor": "Nobody Audio", "Version": "1.0.0", "SDKVersion": "VST 3.7.7", "Sub Categories": [ "Fx", "Dynamics" ],
      "Class Flags": 0, "Cardinality": 2147483647, "Snapshots": [] },
    { "CID": "FFEEDDCCBBAA99887766554433221100", "Category": "Component Controller Class", "Name": "Fuzz Comp Controller" }
  ]
})";

// Each seed: the byte that picks the reader, then what the reader gets.
const std::vector<std::pair<const char*, std::string>> kInputSeeds {
    { "moduleinfo-resources.bin", std::string ("M") + kModuleInfo },
    { "moduleinfo-contents.bin", std::string ("m") + kModuleInfo },
    { "moduleinfo-odd-values.bin", R"(M{"Factory Info":{"Vendor":["a",1,null]},"Classes":[{"Sub Categories":"Fx|EQ"},7,{"Sub Categories":[1e999,-0,"\u0000\ud83c\udf9b",{}]}]})" },
    { "moduleinfo-nested.bin", "M{\"Classes\":" + repeated ("[", 500) + repeated ("]", 500) + "}" },
    { "moduleinfo-not-json.bin", "M\x7f"
                                 "ELF binary, not text \xff\xfe" },
    { "moduleinfo-empty.bin", "m" },
    { "memory-entries.bin", "C{\"/usr/lib/vst3/Comp.vst3\": \"Fx|Dynamics\", \"urn:x:delay\": \"Delay\", \"/home/me/.vst3/\\u00e9t\\u00e9.vst3\": \"EQ\"}\r\n" },
    { "memory-array.bin", "C[\"Fx\", \"EQ\"]" },
    { "memory-wrong-values.bin", "C{\"a\": 3, \"b\": null, \"c\": {\"d\": []}, \"a\": \"Reverb\", \"\": \"\"}" },
    { "memory-nested.bin", "C{\"x\":" + repeated ("{\"x\":", 500) + "1" + repeated ("}", 501) },
    // Nested as deep as the files that overflowed the stack of every chooser click.
    { "moduleinfo-nested-100000.bin", "M{\"Classes\":" + repeated ("[", 100000) + repeated ("]", 100000) + "}" },
    { "memory-nested-100000.bin", "C{\"x\":" + repeated ("{\"x\":", 100000) + "1" + repeated ("}", 100001) },
    { "memory-garbage.bin", "C\x01\x02{{{\"unterminated" },
    { "memory-empty.bin", "C" },
    // A lone lead byte: reading the unreadable file as text to see whether it is blank
    // ran past the end of the text.
    { "fault-memory-lead-byte.bin", "C\xcc" },
    { "text-unicode-minus.bin", "T\xe2\x88\x92"
                                "6" },
    { "text-remark.bin", "T3 dB (was 2)" },
    { "text-fraction.bin", "T1/2" },
    { "text-exponent.bin", "T-1e9" },
    { "text-thousands.bin", "T1,000" },
    { "text-difference.bin", "T6-3" },
    { "text-comma-decimal.bin", "T3,5 dB" },
    { "text-off.bin", "T  OFF " },
    { "text-minus-inf.bin", "T-Inf dB" },
    { "text-overflow.bin", "T1e999" },
    { "text-long-digits.bin", "T" + repeated ("9", 400) + ".5" },
    { "text-empty.bin", "T" },
};
} // namespace

int main (int argc, char** argv)
{
    if (argc != 3)
    {
        std::fprintf (stderr, "usage: %s <state folder> <inputs folder>\n", argv[0]);
        return 2;
    }

    const juce::ScopedJuceInitialiser_GUI framework;
    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);
    folder.createDirectory();

    for (const auto& [name, make] : kSeeds)
    {
        const auto block = make();
        const auto file = folder.getChildFile (name);

        // An empty replacement would delete the file.
        if (! (block.isEmpty() ? file.deleteFile() && file.create() : file.replaceWithData (block.getData(), block.getSize())))
        {
            std::fprintf (stderr, "cannot write %s\n", name);
            return 1;
        }
    }

    const auto inputsFolder = juce::File::getCurrentWorkingDirectory().getChildFile (argv[2]);
    inputsFolder.createDirectory();

    for (const auto& [name, bytes] : kInputSeeds)
    {
        if (! inputsFolder.getChildFile (name).replaceWithData (bytes.data(), bytes.size()))
        {
            std::fprintf (stderr, "cannot write %s\n", name);
            return 1;
        }
    }

    return 0;
}
