// What the helper answers about a plug-in's LV2 presets: the same list as a read here
// for Debian's plug-ins, and only an answer that is whole and within bounds is taken.
#include "catalogue/Lv2Presets.h"
#include "catalogue/Lv2Registry.h"

#include <gtest/gtest.h>

#include <future>

using namespace varnel;

namespace
{
// Equal only if the presets stand in the same order with the same URI, label and user flag, and
// the ranges, problems and failure match as well.
bool sameList (const Lv2PresetList& a, const Lv2PresetList& b)
{
    // The sizes are compared first, so the loop below can index both lists with one counter.
    if (a.presets.size() != b.presets.size() || a.ranges != b.ranges || a.problems != b.problems || a.failure != b.failure)
        return false;

    for (size_t i = 0; i < a.presets.size(); ++i)
        if (a.presets[i].uri != b.presets[i].uri || a.presets[i].label != b.presets[i].label || a.presets[i].user != b.presets[i].user)
            return false;

    return true;
}
} // namespace

// Reads the same plug-in's presets in this process and in the helper, and expects the same list
// and values from both.
TEST (Lv2PresetsAnswer, TheHelperListsAndReadsWhatAReadHereGives)
{
    const juce::String plugin ("urn:zamaudio:ZamEQ2");
    const juce::File helper (VARNEL_HELPER_PATH);
    // A user folder that does not exist keeps the presets of whoever runs the test out of both
    // lists.
    const juce::File noUser ("/nonexistent-varnel-user-folder");
    const auto folders = Lv2Registry::searchPath();
    // Off the message thread, as the menu reads them.
    auto here = std::async (std::launch::async, [&]
                            { return std::pair (readLv2Presets (plugin, folders, noUser), readLv2PresetValues (plugin + "#preset002", plugin, folders)); })
                    .get();

    // An empty list is taken to mean that the package is absent, and the test is skipped, since
    // there would be nothing to compare.
    if (here.first.presets.empty())
        GTEST_SKIP() << "zam-plugins is not installed (tools/packages.sh installs it)";

    EXPECT_TRUE (sameList (readLv2PresetsInHelper (helper, plugin, folders, noUser, 10000), here.first));
    const auto values = readLv2PresetValuesInHelper (helper, plugin + "#preset002", plugin, folders, 10000);
    EXPECT_EQ (values.problem, "");
    // Equal sizes, and every symbol of the one found in the other by the loop below, show that
    // both hold the same symbols. at() throws if one is missing.
    ASSERT_EQ (values.normalised.size(), here.second.normalised.size());

    // A small tolerance, because the helper's values have been through text.
    for (const auto& [symbol, v] : here.second.normalised)
        EXPECT_NEAR (values.normalised.at (symbol), v, 1.0e-6f) << symbol;

    // No preset has this URI; the reason must come back through the helper as a problem, not as an
    // empty success.
    EXPECT_EQ (readLv2PresetValuesInHelper (helper, plugin + "#none", plugin, folders, 10000).problem, "it does not name this plug-in");
}

TEST (Lv2PresetsAnswer, RoundTripsAndRefusesWhatIsNotWholeOrOutOfBounds)
{
    // Covers both values of the user flag, an accent and quotes in a label, a negative bound and a
    // problem text.
    Lv2PresetList list;
    list.presets = { { "urn:a#1", juce::String::fromUTF8 ("Caf\xc3\xa9 \"quoted\""), false }, { "file:///home/u/.lv2/x.lv2/x.ttl", "Mine", true } };
    list.ranges = { { "gain", { -12.0f, 12.0f } }, { "freq", { 20.0f, 20000.0f } } };
    list.problems = { "/home/u/.lv2/bad.lv2: its manifest is not a regular file" };
    const auto parsed = lv2PresetsAnswer::parseList (lv2PresetsAnswer::listText (list));
    ASSERT_TRUE (parsed.has_value());
    EXPECT_TRUE (sameList (*parsed, list));

    Lv2PresetValues values { { { "gain", 0.25f }, { "freq", 1.0f } }, {} };
    const auto back = lv2PresetsAnswer::parseValues (lv2PresetsAnswer::valuesText (values));
    ASSERT_TRUE (back.has_value());
    EXPECT_EQ (back->normalised, values.normalised);

    // Both openings leave the object unclosed: each case below adds the rest, with or without the
    // final brace.
    const std::string list0 = "{ \"format\": \"Korrin Varnel LV2 presets\", ";
    const std::string values0 = "{ \"format\": \"Korrin Varnel LV2 preset values\", ";

    // Wrong types, a preset without a URI, an unknown member, ranges that are not two numbers, a
    // missing end, a foreign format and 9000 nested arrays. The message is cut to 120 characters
    // because of that last one.
    for (const auto& text : { list0 + "\"presets\": [ 1 ] }",
                              list0 + "\"presets\": [ { \"label\": \"no URI\" } ] }",
                              list0 + "\"presets\": [ { \"uri\": \"u\", \"colour\": \"red\" } ] }",
                              list0 + "\"ranges\": { \"gain\": [ 0 ] } }",
                              list0 + "\"ranges\": { \"gain\": [ 0, \"one\" ] } }",
                              list0 + "\"ranges\": { \"gain\": [ 0, 1, 2 ] } }",
                              list0 + "\"presets\": [ ] ",
                              std::string ("{ \"format\": \"something else\", \"presets\": [ ] }"),
                              list0 + "\"presets\": [ " + std::string (9000, '[') + " ] }" })
        EXPECT_FALSE (lv2PresetsAnswer::parseList (text).has_value()) << text.substr (0, 120);

    // Normalised values must lie from 0 to 1: 1.5 and -0.1 are refused, while the 1.0 above was
    // accepted.
    for (const auto& text : { values0 + "\"values\": { \"gain\": 1.5 } }",
                              values0 + "\"values\": { \"gain\": -0.1 } }",
                              values0 + "\"values\": { \"gain\": \"half\" } }",
                              values0 + "\"values\": [ 0.5 ] }",
                              values0 + "\"values\": { \"gain\": 0.5 }" })
        EXPECT_FALSE (lv2PresetsAnswer::parseValues (text).has_value()) << text;
}
