// The categories of what the test command installs (tools/packages.sh): Debian's LV2
// plug-ins, and zam-plugins' VST3 bundles, which carry no moduleinfo.json and so are
// filed by their names alone.
#include "CatalogueTestSupport.h"

#include "catalogue/Lv2Registry.h"

#include <gtest/gtest.h>

namespace
{
using namespace varnel;
using namespace varnel::test;

// Returns a pointer into the catalogue, valid as long as that catalogue is, or null when no group
// has the label. Do not pass a temporary.
const Catalogue::Group* groupOf (const Catalogue& catalogue, const juce::String& label)
{
    for (const auto& group : catalogue.groups)
        if (group.label == label)
            return &group;

    return nullptr;
}

TEST (InstalledCategories, FewFallUnderOtherAndEachCategoryHoldsWhatItSays)
{
    TemporaryHome home;
    Lv2Registry registry;
    // The read has to be finished before the catalogue is built, or the LV2 plug-ins would be
    // missing from it.
    readOnAToolThread (registry, Lv2Registry::searchPath());
    juce::LV2PluginFormat lv2;
    Vst3FormatIn vst3 (juce::File ("/usr/lib/vst3"));
    CatalogueSources sources;
    // The sources just point to the registry, so it has to outlive the build.
    sources.lv2 = &registry;
    const auto catalogue = buildCatalogue ({ &lv2, &vst3 }, sources);

    // Each set is the plug-in's complete list of categories, so an extra one fails just as a
    // missing one does.
    const std::pair<const char*, std::vector<std::pair<const char*, std::set<juce::String>>>> expected[] = {
        { "LV2",
          {
              { "http://lsp-plug.in/plugins/lv2/noise_generator_x1", { "Utility" } },
              { "http://lsp-plug.in/plugins/lv2/oscilloscope_x1", { "Analysis" } },
              { "http://gareus.org/oss/lv2/meters#spectr30stereo", { "Analysis" } },
              { "http://gareus.org/oss/lv2/meters#EBUr128", { "Analysis" } },
              { "http://gareus.org/oss/lv2/tuna#one", { "Analysis" } },
              { "http://calf.sourceforge.net/plugins/Analyzer", { "Analysis" } },
              { "http://drobilla.net/plugins/mda/Dither", { "Dither" } },
              { "http://drobilla.net/plugins/mda/Combo", { "Harmonic" } },
              { "http://drobilla.net/plugins/mda/Leslie", { "Modulation" } },
              { "http://calf.sourceforge.net/plugins/Vinyl", { "Harmonic" } },
              { "http://plugin.org.uk/swh-plugins/amp", { "Utility" } },
              { "http://plugin.org.uk/swh-plugins/matrixStMS", { "Utility" } },
              { "http://plugin.org.uk/swh-plugins/bodeShifter", { "Modulation" } },
              { "http://gareus.org/oss/lv2/phaserotate", { "Utility" } },
              { "http://gareus.org/oss/lv2/convoLV2#Stereo", { "Reverb" } },
              { "urn:zamaudio:ZamPhono", { "EQ" } },
          } },
        { "VST3",
          {
              { "/usr/lib/vst3/ZamAutoSat.vst3", { "Harmonic" } },
              { "/usr/lib/vst3/ZamGEQ31.vst3", { "EQ" } },
              { "/usr/lib/vst3/ZaMaximX2.vst3", { "Dynamics" } },
              { "/usr/lib/vst3/ZamGrains.vst3", { "Delay" } },
          } },
    };

    // Goals: at most 5 % of LV2 effects and 10 % of VST3 plug-ins under Other.
    const std::pair<const char*, double> goals[] = { { "LV2", 0.05 }, { "VST3", 0.10 } };

    for (const auto& [label, maxShare] : goals)
    {
        SCOPED_TRACE (label);
        const auto* group = groupOf (catalogue, label);
        ASSERT_NE (group, nullptr) << "tools/packages.sh installs these plug-ins";

        // Sets of ids, because a plug-in with two categories stands in two lists and must count
        // once in the share.
        std::set<int> listed, onlyOther;

        for (const auto& [category, list] : group->byMaker)
            for (const auto& item : list)
                listed.insert (item.second);

        for (const auto id : listed)
            if (categoriesOf (*group, id) == std::set<juce::String> { "Other" })
                onlyOther.insert (id);

        // Without the casts this would be an integer division, giving 0 for any share below one.
        // As doubles, 3 of 100 give 0.03, within the LV2 goal of 0.05. An empty group gives 0.0 /
        // 0.0, which is not a number and fails the comparison below, so finding nothing does not
        // pass as a perfect result.
        const auto share = (double) onlyOther.size() / (double) listed.size();
        std::cout << label << ": " << onlyOther.size() << " of " << listed.size() << " under Other (" << juce::String (share * 100.0, 1) << " %)\n";
        EXPECT_LE (share, maxShare);
    }

    // The goals above bound how many plug-ins stay unfiled; this part checks that chosen ones are
    // filed correctly, which a low share alone would not show.
    for (const auto& [label, plugins] : expected)
    {
        const auto* group = groupOf (catalogue, label);
        ASSERT_NE (group, nullptr) << label;

        for (const auto& [identifier, categories] : plugins)
        {
            const auto id = itemIdOf (catalogue, identifier);
            // An id of 0 means that the catalogue does not list the plug-in. Stopping here keeps
            // that apart from a wrong category.
            ASSERT_GT (id, 0) << identifier << ": tools/packages.sh installs it";
            EXPECT_EQ (categoriesOf (*group, id), categories) << identifier;
        }
    }
}
} // namespace
