// The built VST3 as a host sees it: every proxy listed and automatable from the start,
// the mapped ones renamed through a titles-changed restart.
#include "Vst3Host.h"
#include "support/Hosting.h"
#include "support/SavedState.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
constexpr const char* kSc4 = "http://plugin.org.uk/swh-plugins/sc4";
constexpr int kOwnParameters = 7;
constexpr int kProxies = 256;

juce::MemoryBlock stateHosting (const juce::String& uri, int mode = 0)
{
    const auto plugin = varnel::test::describeByIdentifier (juce::LV2PluginFormat::getFormatName(), uri);
    return varnel::test::savedState (varnel::test::hostingSetup (plugin, varnel::modeFromIndex (mode)));
}

bool waitFor (const std::function<bool()>& condition, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;

        std::this_thread::sleep_for (std::chrono::milliseconds (20));
    }

    return true;
}

/** Every proxy as a host that reads the list once keeps it: listed, automatable, in order. */
void expectAllProxiesListed (const std::vector<varnel::test::Vst3ParameterInfo>& params)
{
    ASSERT_EQ ((int) params.size(), kOwnParameters + kProxies + 1);

    for (int i = 0; i < kProxies; ++i)
    {
        const auto& p = params[(size_t) (kOwnParameters + i)];
        ASSERT_FALSE (p.hidden) << p.title;
        ASSERT_TRUE (p.canAutomate) << p.title;
        ASSERT_FALSE (p.readOnly) << p.title;
    }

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
    ASSERT_EQ ((int) params.size(), kOwnParameters + kProxies + 1);

    for (int i = 0; i < kOwnParameters; ++i)
        EXPECT_FALSE (params[(size_t) i].hidden) << params[(size_t) i].title;

    EXPECT_EQ (params[0].title, "Mid in");
    expectAllProxiesListed (params);
    EXPECT_EQ (params[(size_t) kOwnParameters].title, "Slot 1 (unmapped)");
    EXPECT_EQ (params[(size_t) (kOwnParameters + 128)].title, "Slot 129 (unmapped)");

    juce::LV2PluginFormat lv2;
    juce::OwnedArray<juce::PluginDescription> found;
    lv2.findAllTypesForFile (found, kSc4);

    if (found.isEmpty())
        GTEST_SKIP() << "swh-lv2 is not installed";

    // A project hosting a plug-in; the listing follows once audio has run.
    ASSERT_TRUE (host.setState (stateHosting (kSc4)));
    host.processBlock (512);
    std::this_thread::sleep_for (std::chrono::milliseconds (300));
    host.processBlock (512);

    ASSERT_TRUE (waitFor ([&]
                          { return host.sawTitlesChanged(); },
                          8000));

    params = host.parameters();
    expectAllProxiesListed (params);
    const auto& first = params[(size_t) kOwnParameters];
    EXPECT_FALSE (first.title.startsWith ("Slot ")) << first.title;
    EXPECT_EQ (params[(size_t) (kOwnParameters + 128)].title, "Slot 129 (unmapped)"); // no Side bank in Stereo
}
} // namespace
