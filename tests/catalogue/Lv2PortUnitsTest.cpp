// The units of LV2 control ports, read from the metadata: a hand-written bundle in a
// folder of the test's own, and Debian's plug-ins.
#include "catalogue/Lv2PortUnits.h"
#include "catalogue/Lv2Registry.h"

#include <gtest/gtest.h>

namespace
{
using namespace varnel;

const juce::String kUnits ("http://lv2plug.in/ns/extensions/units#");

TEST (Lv2PortUnits, VocabularyUnitsHaveTheirSymbols)
{
    // "coef" belongs to the vocabulary and "nonsense" does not, yet both expect an empty symbol: a
    // caller cannot tell a unit without a symbol from an unknown one.
    const std::pair<const char*, const char*> cases[] = {
        { "db", "dB" },
        { "hz", "Hz" },
        { "ms", "ms" },
        { "pc", "%" },
        { "khz", "kHz" },
        { "semitone12TET", "semi" },
        { "coef", "" },
        { "nonsense", "" },
    };

    for (const auto& [name, symbol] : cases)
        EXPECT_EQ (lv2UnitSymbol (kUnits + name), juce::String (symbol)) << name;

    // The part after the last slash is a known name, so a match on the ending alone would wrongly
    // give "dB" here.
    EXPECT_EQ (lv2UnitSymbol ("http://example.org/db"), "") << "only the vocabulary's own";
}

/** A bundle whose control ports have a vocabulary unit, one of its own, a coefficient and
    none, and whose audio port has one. */
void writeUnitsBundle (const juce::File& bundle, const juce::String& uri)
{
    // ASSERT_ macros return from the function they stand in, which is why this one returns void.
    // createDirectory makes the parent folders too, so the caller's temporary folder need not
    // exist yet.
    ASSERT_TRUE (bundle.createDirectory());

    // The manifest names the plug-in and points to units.ttl through rdfs:seeAlso; the ports are
    // described only there. No units.so is written, so the units must come from the metadata
    // alone.
    bundle.getChildFile ("manifest.ttl").replaceWithText ("@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
                                                          "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
                                                          "<" +
                                                          uri + "> a lv2:Plugin ; lv2:binary <units.so> ; rdfs:seeAlso <units.ttl> .\n");
    bundle.getChildFile ("units.ttl").replaceWithText ("@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
                                                       "@prefix units: <http://lv2plug.in/ns/extensions/units#> .\n"
                                                       "<" +
                                                       uri + "> a lv2:Plugin ;\n"
                                                             " lv2:port [ a lv2:InputPort, lv2:ControlPort ; lv2:index 0 ; lv2:symbol \"gain\" ; lv2:name \"Gain\" ; units:unit units:db ] ,\n"
                                                             " [ a lv2:InputPort, lv2:ControlPort ; lv2:index 1 ; lv2:symbol \"size\" ; lv2:name \"Size\" ; units:unit [ a units:Unit ; units:symbol \"m\xc2\xb2\" ] ] ,\n"
                                                             " [ a lv2:InputPort, lv2:ControlPort ; lv2:index 2 ; lv2:symbol \"amount\" ; lv2:name \"Amount\" ; units:unit units:coef ] ,\n"
                                                             " [ a lv2:InputPort, lv2:ControlPort ; lv2:index 3 ; lv2:symbol \"plain\" ; lv2:name \"Plain\" ] ,\n"
                                                             " [ a lv2:OutputPort, lv2:AudioPort ; lv2:index 4 ; lv2:symbol \"out\" ; lv2:name \"Out\" ; units:unit units:db ] .\n");
}

const juce::String kUnitsUri ("http://example.org/varnel-test/units");

// Two of the bundle's five ports: "amount" has the coefficient, "plain" has no unit and "out" is
// an audio port. fromUTF8 is needed because juce::String's constructor from a char pointer takes
// plain ASCII.
const std::map<juce::String, juce::String> kExpectedUnits { { "gain", "dB" }, { "size", juce::String::fromUTF8 ("m\xc2\xb2") } };

TEST (Lv2PortUnits, AHandWrittenBundleInTheFoldersGiven)
{
    const juce::TemporaryFile folder;
    const juce::String uri (kUnitsUri);
    writeUnitsBundle (folder.getFile().getChildFile ("units-test.lv2"), uri);

    // The search path holds the folder around the bundle, not the bundle itself.
    const auto units = lv2PortUnits (uri, juce::FileSearchPath (folder.getFile().getFullPathName()));
    EXPECT_EQ (units, kExpectedUnits) << "a coefficient, a port without a unit and an audio port show none";

    EXPECT_TRUE (lv2PortUnits ("http://example.org/varnel-test/absent", juce::FileSearchPath (folder.getFile().getFullPathName())).empty());
    // The folder "elsewhere" is never created. The bundle lies beside it and is intact, so a
    // result here would mean that a folder outside the path was read.
    EXPECT_TRUE (lv2PortUnits (uri, juce::FileSearchPath (folder.getFile().getChildFile ("elsewhere").getFullPathName())).empty())
        << "only the folders given";
}

// Reads installed bundles in this process, through the registry's own search path. Each case names
// one port and the symbol expected for it.
TEST (Lv2PortUnits, DebiansPlugins)
{
    struct Case
    {
        const char* bundle;
        const char* uri;
        const char* port;
        const char* unit; // empty: none
    };

    // The degree sign and the C are separate literals because a hex escape takes in every hex
    // digit after it: written together, \xb0C would be one escape.
    const Case cases[] {
        { "fil4.lv2", "http://gareus.org/oss/lv2/fil4#stereo", "gain", "dB" },
        { "fil4.lv2", "http://gareus.org/oss/lv2/fil4#stereo", "HPfreq", "Hz" },
        { "lsp-plugins.lv2", "http://lsp-plug.in/plugins/lv2/comp_delay_mono", "t", "\xc2\xb0"
                                                                                    "C" },
        { "calf.lv2", "http://calf.sourceforge.net/plugins/Compressor", "threshold", "" },
    };

    for (const auto& c : cases)
    {
        if (! juce::File ("/usr/lib/lv2").getChildFile (c.bundle).isDirectory())
        {
            // A missing package fails the test instead of skipping it, and the loop goes on so
            // that the other bundles are still checked.
            ADD_FAILURE() << c.bundle << " is not installed (tools/packages.sh installs it)";
            continue;
        }

        const auto units = lv2PortUnits (c.uri, Lv2Registry::searchPath());
        const auto found = units.find (c.port);
        // A port missing from the map counts as an empty string, which is what the case with the
        // empty unit expects.
        EXPECT_EQ (found != units.end() ? found->second : juce::String(), juce::String::fromUTF8 (c.unit)) << c.uri << " " << c.port;
    }
}
// Compares the read through the helper process with known units and with a read in this process,
// then gives it a folder and helpers that must cost no more than the answer.
TEST (Lv2PortUnits, ReadInTheHelperAsHereWhereAFolderThatCrashesCostsOnlyTheHelper)
{
    const juce::File helper (VARNEL_HELPER_PATH);
    const juce::TemporaryFile folder;
    const juce::FileSearchPath folders (folder.getFile().getFullPathName());
    writeUnitsBundle (folder.getFile().getChildFile ("units-test.lv2"), kUnitsUri);
    EXPECT_EQ (lv2PortUnitsInHelper (helper, kUnitsUri, folders, 10000), kExpectedUnits);

    // The expected side is a read in this process over the same search path, so no symbols need to
    // be repeated here.
    for (const auto* uri : { "http://gareus.org/oss/lv2/fil4#stereo", "http://lsp-plug.in/plugins/lv2/comp_delay_mono" })
        EXPECT_EQ (lv2PortUnitsInHelper (helper, uri, Lv2Registry::searchPath(), 10000), lv2PortUnits (uri, Lv2Registry::searchPath())) << uri;

    // Turtle nested deeper than the LV2 library's reader survives: read here, it would crash
    // this process.
    juce::String deep ("<urn:varnel:deep> ");

    // Each of the 40000 turns opens one more blank node inside the last, and the next loop closes
    // as many. The brackets balance, so only the depth is unusual; the text comes to about 480,000
    // characters.
    for (int i = 0; i < 40000; ++i)
        deep << "<urn:p> [ ";

    for (int i = 0; i < 40000; ++i)
        deep << "] ";

    const auto hostile = folder.getFile().getChildFile ("deep.lv2");
    ASSERT_TRUE (hostile.createDirectory());
    ASSERT_TRUE (hostile.getChildFile ("manifest.ttl").replaceWithText (deep + ".\n"));
    // The good bundle still lies in the same folder, and the same call gave its units above. An
    // empty map therefore means that the whole answer was lost with the helper.
    EXPECT_TRUE (lv2PortUnitsInHelper (helper, kUnitsUri, folders, 10000).empty());

    // A helper that answers garbage, or never, gives no units either.
    const auto broken = folder.getFile().getChildFile ("broken-helper");

    // The first script names the right format but gives an array where an object of units belongs.
    // In the second, exec puts sleep in the shell's place, so there is a single process to end.
    for (const auto* script : { "echo '{ \"format\": \"Korrin Varnel LV2 units\", \"units\": [ 1 ] }'", "exec sleep 100000" })
    {
        SCOPED_TRACE (script);
        // The line ending is given as a plain line feed: with a carriage return after /bin/sh, the
        // system would look for an interpreter of that name.
        ASSERT_TRUE (broken.replaceWithText (juce::String ("#!/bin/sh\n") + script + "\n", false, false, "\n"));
        ASSERT_TRUE (broken.setExecutePermission (true));
        EXPECT_TRUE (lv2PortUnitsInHelper (broken, kUnitsUri, folders, 1000).empty());
    }
}

TEST (Lv2PortUnits, TheAnswerRoundTripsAndGarbageIsRefused)
{
    // An accented key, a quote inside a key and an empty symbol: text that is lost or changed if
    // the writer and the parser disagree on escaping or encoding.
    const std::map<juce::String, juce::String> units { { "gain", "dB" }, { juce::String::fromUTF8 ("t\xc3\xa9"), juce::String::fromUTF8 ("\xc2\xb0") }, { "q\"uote", "" } };
    EXPECT_EQ (lv2UnitsAnswer::parse (lv2UnitsAnswer::toText (units)), units);
    // No units is a valid answer, equal to an empty map, while a refused text converts to false.
    // The extra parentheses keep the comma of the template arguments from splitting the macro's
    // arguments.
    EXPECT_EQ (lv2UnitsAnswer::parse (lv2UnitsAnswer::toText ({})), (std::map<juce::String, juce::String> {}));

    // In order: no text, an array at the root, no format, a foreign format, a number as a symbol,
    // and an object whose last brace is missing.
    for (const auto* garbage : { "", "[]", "{ \"units\": {} }", "{ \"format\": \"other\", \"units\": {} }",
                                 "{ \"format\": \"Korrin Varnel LV2 units\", \"units\": { \"a\": 1 } }",
                                 "{ \"format\": \"Korrin Varnel LV2 units\", \"units\": { \"a\": \"b\" }" })
        EXPECT_FALSE (lv2UnitsAnswer::parse (garbage)) << garbage;
}
} // namespace
