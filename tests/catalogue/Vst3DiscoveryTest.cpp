/*
 * Tests how VST3 bundles found on disk become catalogue entries, grouped by maker and by category.
 * Each test lays out bundles in a temporary home, some with module info files, then builds the
 * catalogue through a format that searches that home and checks the groups. Bundles and remembered
 * categories must be in place before the build, as the catalogue returned is what gets checked.
 * The cases cover where names, makers and categories come from, how lists are sorted, and what is
 * left out.
 */
#include "CatalogueTestSupport.h"

#include "catalogue/CategoryMemory.h"

#include <gtest/gtest.h>

namespace
{
using namespace varnel;
using namespace varnel::test;

/** Catalogue of a manager holding only the VST3 format, as the product builds it,
    searching the temporary home's ~/.vst3 alone. */
Catalogue buildVst3Catalogue (const TemporaryHome& home)
{
    juce::AudioPluginFormatManager formats;
    // The manager takes ownership of the format, so it is not deleted here.
    formats.addFormat (new Vst3FormatIn (home.vst3()));
    return buildCatalogue (formats);
}

TEST (Vst3Discovery, NamesMakersAndCategoriesFromBundles)
{
    TemporaryHome home;
    const auto vst3 = home.vst3();

    const auto bare = makeBundle (vst3, "Tape Echo");

    const auto both = makeBundle (vst3.getChildFile ("Acme"), "Strip");
    // Both files are valid. The maker comes from the Resources one, with its spaces trimmed, while
    // categories are gathered from both: EQ and Dynamics, with EQ listed once.
    writeModuleInfo (both, kResourcesInfo, moduleInfoJson ("  Acme  ", { "Fx", "EQ" }));
    writeModuleInfo (both, kContentsInfo, moduleInfoJson ("Not Used", { "Fx|Dynamics", "EQ" }));

    const auto second = makeBundle (vst3, "Space");
    // This file has no maker, so Beta comes from the Contents file, while the category comes from
    // here.
    writeModuleInfo (second, kResourcesInfo, R"({ "Classes": [ { "Sub Categories": [ "Fx|Reverb" ] } ] })");
    writeModuleInfo (second, kContentsInfo, moduleInfoJson ("Beta", {}));

    const auto malformed = makeBundle (vst3, "Broken Delay");
    // The JSON breaks off, so even the readable maker Gamma is ignored and Delta is used.
    // "Fx|Tools" yields no category, which leaves the Delay in the bundle's name to decide.
    writeModuleInfo (malformed, kResourcesInfo, "{ \"Factory Info\": { \"Vendor\": \"Gamma\" }, ");
    writeModuleInfo (malformed, kContentsInfo, moduleInfoJson ("Delta", { "Fx|Tools" }));

    const auto folderInfo = makeBundle (vst3, "Wide");
    // A folder where the file should be counts as no file, and the Contents one is used.
    folderInfo.getChildFile (kResourcesInfo).createDirectory();
    writeModuleInfo (folderInfo, kContentsInfo, moduleInfoJson ("Epsilon", { "Spatial" }));

    const auto oddShapes = makeBundle (vst3, "Odd");
    // Values of the wrong JSON type and a blank maker are passed over without failing, so both
    // maker and category end as Other.
    writeModuleInfo (oddShapes, kResourcesInfo, R"({ "Factory Info": "Zeta", "Classes": { "Sub Categories": [ "Reverb" ] } })");
    writeModuleInfo (oddShapes, kContentsInfo, R"({ "Factory Info": { "Vendor": "   " }, "Classes": [ { "Sub Categories": "Delay" } ] })");

    const auto remembered = makeBundle (vst3, "Mystery");

    // The product's own bundles must not be listed: ten bundles are made and eight entries
    // expected.
    for (const auto* name : { "Korrin Varnel", "Korrin Varnel Beta" })
        makeBundle (vst3, name);

    // Merely contains the product's name, so it has to stay in the list.
    const auto notSelf = makeBundle (vst3, "My Korrin Varnel");

    juce::PluginDescription description;
    // The category is remembered under the bundle's path, and neither the name nor a module info
    // file offers one here, so Reverb can come from nowhere else.
    description.fileOrIdentifier = remembered.getFullPathName();
    description.category = "Fx|Reverb";
    rememberCategory (description);

    const auto catalogue = buildVst3Catalogue (home);
    ASSERT_EQ (catalogue.groups.size(), 1u);
    const auto& group = catalogue.groups[0];
    EXPECT_EQ (group.label, "VST3");
    ASSERT_EQ (catalogue.entries.size(), 8u);

    const Listed expected[] = {
        { bare.getFullPathName(), "Tape Echo", "Other", { "Delay", "Harmonic" } },
        { both.getFullPathName(), "Strip", "Acme", { "EQ", "Dynamics" } },
        { second.getFullPathName(), "Space", "Beta", { "Reverb" } },
        { malformed.getFullPathName(), "Broken Delay", "Delta", { "Delay" } },
        { folderInfo.getFullPathName(), "Wide", "Epsilon", { "Sound Field" } },
        { oddShapes.getFullPathName(), "Odd", "Other", { "Other" } },
        { remembered.getFullPathName(), "Mystery", "Other", { "Reverb" } },
        { notSelf.getFullPathName(), "My Korrin Varnel", "Other", { "Other" } },
    };

    for (const auto& e : expected)
        expectListed (catalogue, group, "VST3", e);
}

TEST (Vst3Discovery, SameNameAndVendorTwiceIsListedTwiceByMakerAndByCategory)
{
    TemporaryHome home;

    for (const auto* folder : { "One", "Two" })
        writeModuleInfo (makeBundle (home.vst3().getChildFile (folder), "Verb"), kContentsInfo, moduleInfoJson ("Acme", {}));

    const auto catalogue = buildVst3Catalogue (home);
    ASSERT_EQ (catalogue.entries.size(), 2u);
    ASSERT_EQ (catalogue.groups.size(), 1u);

    const auto& group = catalogue.groups[0];
    // The number beside the name tells the two entries apart, since name and maker are the same.
    const std::vector<std::pair<juce::String, int>> bothListed { { "Verb", 1 }, { "Verb", 2 } };

    // The lists are copied, so sorting them leaves the group as it was. Sorting by number keeps
    // this test independent of the order of equal names.
    for (auto list : { group.byMaker.at ("Acme"), group.byCategory.at ("Reverb") })
    {
        std::sort (list.begin(), list.end(), [] (auto& a, auto& b)
                   { return a.second < b.second; });
        EXPECT_EQ (list, bothListed);
    }
}

TEST (Vst3Discovery, ListsSortNaturallyIgnoringCaseAndMakersByCharacterCode)
{
    TemporaryHome home;

    for (const auto* name : { "Verb 10", "verb 9", "Verb 2", "Big Verb" })
        makeBundle (home.vst3(), name);

    for (const auto* vendor : { "alpha", "Zeta", "Beta" })
        writeModuleInfo (makeBundle (home.vst3().getChildFile (vendor), juce::String (vendor) + " Delay"),
                         kResourcesInfo, moduleInfoJson (vendor, {}));

    const auto catalogue = buildVst3Catalogue (home);
    ASSERT_EQ (catalogue.groups.size(), 1u);
    const auto& group = catalogue.groups[0];

    // Digits compare as numbers: by plain characters "Verb 10" would come before "Verb 2".
    // Ignoring case puts "verb 9" between its neighbours.
    EXPECT_EQ (namesIn (group, "Reverb"), (std::vector<juce::String> { "Big Verb", "Verb 2", "verb 9", "Verb 10" }));
    EXPECT_EQ (namesIn (group, "Delay"), (std::vector<juce::String> { "alpha Delay", "Beta Delay", "Zeta Delay" }));

    std::vector<juce::String> makers;

    for (const auto& [maker, names] : group.byMaker)
        makers.push_back (maker);

    // Makers follow character codes, so the lower-case alpha comes after Zeta. Other belongs to
    // the four bundles without module info.
    EXPECT_EQ (makers, (std::vector<juce::String> { "Beta", "Other", "Zeta", "alpha" }));
}

TEST (Vst3Discovery, NamesThatCompareEqualKeepTheOrderTheyWereFoundIn)
{
    // Found in folder order: each spelling comes first once.
    TemporaryHome home;
    makeBundle (home.vst3().getChildFile ("A"), "verb");
    makeBundle (home.vst3().getChildFile ("B"), "Verb");
    makeBundle (home.vst3().getChildFile ("C"), "VERB");
    makeBundle (home.vst3().getChildFile ("D"), "verb");
    makeBundle (home.vst3().getChildFile ("E"), "Big Verb 10");
    makeBundle (home.vst3().getChildFile ("F"), "big verb 9");

    const auto catalogue = buildVst3Catalogue (home);
    ASSERT_EQ (catalogue.groups.size(), 1u);
    // The four spellings compare equal and keep the order of folders A to D, which calls for a
    // stable sort. The Big Verbs were found last but sort first, 9 before 10.
    EXPECT_EQ (namesIn (catalogue.groups[0], "Reverb"), (std::vector<juce::String> { "big verb 9", "Big Verb 10", "verb", "Verb", "VERB", "verb" }));
    expectSortedByName (catalogue.groups[0]);
}

TEST (Vst3Discovery, NothingFoundGivesNoGroups)
{
    TemporaryHome home;
    makeBundle (home.vst3(), "Korrin Varnel");
    // An ordinary folder in the search path must not become an entry.
    home.vst3().getChildFile ("Not A Bundle").createDirectory();

    const auto catalogue = buildVst3Catalogue (home);
    EXPECT_TRUE (catalogue.entries.empty());
    // With no entries the VST3 group is left out altogether, not shown empty.
    EXPECT_TRUE (catalogue.groups.empty());
}
} // namespace
