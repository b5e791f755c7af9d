// The built VST3's audio callback, as a host calls it: no heap allocation in the
// framework's wrapper, the matrix or a hosted plug-in's run, after the first blocks.
#include "Vst3Host.h"
#include "support/Hosting.h"
#include "support/SavedState.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
juce::MemoryBlock stateHosting (const juce::String& uri, int mode)
{
    const auto plugin = varnel::test::describeByIdentifier (juce::LV2PluginFormat::getFormatName(), uri);
    return varnel::test::savedState (varnel::test::hostingSetup (plugin, varnel::modeFromIndex (mode)));
}

TEST (Vst3Realtime, ProcessingAllocatesNothing)
{
    struct Case
    {
        const char* what;
        juce::String hosted;
        int mode;
    };

    for (const auto& c : { Case { "nothing hosted", {}, 0 },
                           Case { "an LV2 compressor in Stereo", "http://plugin.org.uk/swh-plugins/sc4", 0 },
                           Case { "an LV2 compressor in Dual mono", "http://lsp-plug.in/plugins/lv2/compressor_mono", 1 } })
    {
        SCOPED_TRACE (c.what);
        varnel::test::Vst3Host host (juce::File (VARNEL_VST3_BUNDLE));
        ASSERT_TRUE (host.isLoaded());

        if (c.hosted.isNotEmpty())
        {
            ASSERT_TRUE (host.setState (stateHosting (c.hosted, c.mode)));
            // The load finishes on the plug-in's own message thread; the titles-changed
            // restart follows once the proxies are mapped and audio has run.
            const auto deadline = juce::Time::getMillisecondCounter() + 20000;

            while (! host.sawTitlesChanged() && juce::Time::getMillisecondCounter() < deadline)
            {
                host.processBlock (512);
                std::this_thread::sleep_for (std::chrono::milliseconds (10));
            }

            ASSERT_TRUE (host.sawTitlesChanged()) << "the hosted plug-in never loaded";
        }

        for (int i = 0; i < 20; ++i)
            host.processBlock (512);

        std::size_t allocations = 0;

        for (int i = 0; i < 200; ++i)
            allocations += host.processBlock (512);

        EXPECT_EQ (allocations, 0u);
    }
}
} // namespace
