// The built VST3 as a host sees it: every proxy listed and automatable from the start,
// the mapped ones renamed, with the hosted parameters' defaults and steps, through a
// titles-changed restart; no two titles alike.
#include "Vst3Host.h"
#include "support/Hosting.h"
#include "support/SavedState.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>

namespace
{
using varnel::test::waitFor;

constexpr const char* kSc4 = "http://plugin.org.uk/swh-plugins/sc4";
// The proxies start at this index, so slot N sits at 6 + N: slot 1 at 7, slot 129 at 135.
constexpr int kOwnParameters = 7;
constexpr int kProxies = 256;

// The mode is an index for modeFromIndex; the tests here use 0 for Stereo and 1 for Dual mono.
juce::MemoryBlock stateHosting (const juce::String& uri, int mode = 0)
{
    const auto plugin = varnel::test::describeByIdentifier (juce::LV2PluginFormat::getFormatName(), uri);
    return varnel::test::savedState (varnel::test::hostingSetup (plugin, varnel::modeFromIndex (mode)));
}

/** Every proxy as a host that reads the list once keeps it: listed, automatable, in order. */
void expectAllProxiesListed (const std::vector<varnel::test::Vst3ParameterInfo>& params)
{
    // With 264 entries the proxies fill indices 7 to 262 and the marker is the last, at 263. A
    // wrong count leaves the helper before anything is indexed.
    ASSERT_EQ ((int) params.size(), kOwnParameters + kProxies + 1);

    for (int i = 0; i < kProxies; ++i)
    {
        const auto& p = params[(size_t) (kOwnParameters + i)];
        ASSERT_FALSE (p.hidden) << p.title;
        ASSERT_TRUE (p.canAutomate) << p.title;
        ASSERT_FALSE (p.readOnly) << p.title;
    }

    // The closing entry is the opposite of a proxy: hidden, read-only and not automatable.
    const auto& marker = params.back();
    EXPECT_EQ (marker.title, "(slot names)");
    EXPECT_TRUE (marker.hidden);
    EXPECT_TRUE (marker.readOnly);
    EXPECT_FALSE (marker.canAutomate);
}

TEST (Vst3Listing, AllProxiesListedAndAutomatableBeforeAndAfterALoad)
{
    varnel::test::Vst3Host host (juce::File (VARNEL_VST3_BUNDLE));
    ASSERT_TRUE (host.isLoaded());

    auto params = host.parameters();
    // Checked here as well as in the helper, because an ASSERT there ends only the helper, while
    // the lines below index the list directly.
    ASSERT_EQ ((int) params.size(), kOwnParameters + kProxies + 1);

    for (int i = 0; i < kOwnParameters; ++i)
        EXPECT_FALSE (params[(size_t) i].hidden) << params[(size_t) i].title;

    EXPECT_EQ (params[0].title, "Mid in");
    expectAllProxiesListed (params);
    EXPECT_EQ (params[(size_t) kOwnParameters].title, "Slot 1");
    EXPECT_EQ (params[(size_t) (kOwnParameters + 128)].title, "Slot 129");

    juce::LV2PluginFormat lv2;
    juce::OwnedArray<juce::PluginDescription> found;
    lv2.findAllTypesForFile (found, kSc4);

    // The skip comes after the checks on the empty plug-in, so those still run on a machine
    // without this LV2 bundle.
    if (found.isEmpty())
        GTEST_SKIP() << "swh-lv2 is not installed";

    // A project hosting a plug-in; the listing follows once audio has run.
    ASSERT_TRUE (host.setState (stateHosting (kSc4)));
    // Each try processes a block, because the restart waited for follows only once audio runs;
    // waiting alone would not bring it.
    ASSERT_TRUE (waitFor ([&]
                          {
                              host.processBlock (512);
                              return host.sawTitlesChanged(); },
                          8000));

    params = host.parameters();
    expectAllProxiesListed (params);
    const auto& first = params[(size_t) kOwnParameters];
    // Only the prefix is tested: a mapped proxy has to have lost its placeholder title, whatever
    // the hosted parameter is called.
    EXPECT_FALSE (first.title.startsWith ("Slot ")) << first.title;
    EXPECT_EQ (params[(size_t) (kOwnParameters + 128)].title, "Slot 129"); // no Side bank in Stereo
}

TEST (Vst3Listing, MappedProxiesCarryTheHostedDefaultsAndStepsUnderTitlesNoOtherHas)
{
    constexpr const char* kCompressor = "http://lsp-plug.in/plugins/lv2/compressor_stereo";
    juce::LV2PluginFormat lv2;
    juce::OwnedArray<juce::PluginDescription> found;
    lv2.findAllTypesForFile (found, kCompressor);

    if (found.isEmpty())
        GTEST_SKIP() << "lsp-plugins-lv2 is not installed";

    juce::String error;
    // A second instance, hosted directly and not through the VST3, supplies the expected names,
    // defaults and steps. Its rate and block size are the ones the host uses.
    const auto reference = lv2.createInstanceFromDescription (*found[0], 48000.0, 512, error);
    ASSERT_NE (reference, nullptr) << error;

    // The number serves twice: as the mode's index and, plus one, as the count of proxy banks to
    // check.
    for (const auto mode : { 0, 1 })
    {
        SCOPED_TRACE (mode == 0 ? "Stereo" : "Dual mono");
        varnel::test::Vst3Host host (juce::File (VARNEL_VST3_BUNDLE));
        ASSERT_TRUE (host.isLoaded());
        ASSERT_TRUE (host.setState (stateHosting (kCompressor, mode)));
        ASSERT_TRUE (waitFor ([&]
                              {
                                  host.processBlock (512);
                                  return host.sawTitlesChanged(); },
                              15000));

        const auto params = host.parameters();
        const auto& hosted = reference->getParameters();
        // Without this clash the branch for a prefixed title below would go untested, and the test
        // would pass without proving it.
        ASSERT_EQ (hosted[0]->getName (100), "Bypass") << "the case needs a hosted name that is one of Korrin Varnel's own";

        for (int slot = 0; slot < mode + 1; ++slot)
        {
            // A bank holds 128 proxies, so hosted parameters beyond that have no proxy to compare.
            // Bank 0 starts at index 7 and bank 1 at 135.
            for (int i = 0; i < juce::jmin (128, hosted.size()); ++i)
            {
                const auto& proxy = params[(size_t) (kOwnParameters + slot * 128 + i)];
                const auto& param = *hosted[i];
                const auto name = param.getName (128);
                // In Dual mono each name gets its side, so "Bypass" becomes "Mid: Bypass". In
                // Stereo names stay as they are, except "Bypass", which takes the hosted plug-in's
                // name and a colon in front.
                const auto expected = mode == 1 ? (slot == 0 ? "Mid: " : "Side: ") + name : (name == "Bypass" ? reference->getName() + ": " + name : name);
                // VST3 counts the intervals between values, not the values: a two-way switch has 2
                // steps here and a stepCount of 1. Parameters that are not discrete, or that
                // report 0x7fffffff steps, are expected at 0, which means continuous.
                const auto steps = param.isDiscrete() && param.getNumSteps() < 0x7fffffff ? param.getNumSteps() - 1 : 0;
                ASSERT_EQ (proxy.title, expected) << i;
                ASSERT_NEAR (proxy.defaultValue, param.getDefaultValue(), 1e-6) << proxy.title;
                ASSERT_EQ (proxy.stepCount, steps) << proxy.title;
            }
        }

        std::set<juce::String> titles;

        for (const auto& p : params)
        {
            if (! p.hidden)
            {
                // insert() answers false in second when the title is already in the set. Hidden
                // entries are left out, so only titles a user could see must differ.
                EXPECT_TRUE (titles.insert (p.title).second) << "a second " << p.title;
            }
        }
    }
}
} // namespace
