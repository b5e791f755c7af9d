// A plug-in hosted at start-up that finishes loading while a DAW is still creating
// Korrin Varnel: the DAW hears nothing from it until it has done so and activated it,
// then learns the proxies' names, defaults, steps and values as parameter information,
// never as edits.
#include "Vst3Host.h"
#include "support/Hosting.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

namespace
{
using varnel::test::waitFor;

constexpr const char* kLimiter = "http://plugin.org.uk/swh-plugins/fastLookaheadLimiter";
constexpr int kOwnParameters = 7;

std::unique_ptr<juce::AudioPluginInstance> createLv2 (juce::LV2PluginFormat& format, const char* uri)
{
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, uri);
    juce::String error;
    return found.isEmpty() ? nullptr : format.createInstanceFromDescription (*found[0], 48000.0, 512, error);
}

/** Whether the saved state names the proxies of a live instance: the load is done. */
bool namesMappedProxies (const juce::MemoryBlock& state)
{
    // The component's state is the framework's XML-in-binary block.
    const auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
    const auto* names = xml != nullptr ? xml->getChildByName ("NAMES") : nullptr;
    return names != nullptr && names->getNumChildElements() > 0;
}

juce::StringArray edits (const juce::StringArray& events)
{
    juce::StringArray result;

    for (const auto& e : events)
        if (e.startsWith ("perform") || e.startsWith ("begin") || e.startsWith ("end"))
            result.add (e);

    return result;
}

juce::StringArray fromOtherThreads (const juce::StringArray& calls)
{
    juce::StringArray result;

    for (const auto& call : calls)
        if (! call.endsWith ("(host's thread)"))
            result.add (call);

    return result;
}

TEST (Vst3Creation, ALoadDoneWhileTheHostCreatesThePlugInReachesTheHostOnlyOnceActiveAndAsInformation)
{
    juce::LV2PluginFormat lv2;
    const auto reference = createLv2 (lv2, kLimiter);

    if (reference == nullptr)
        GTEST_SKIP() << "swh-lv2 is not installed";

    // The start-up hook loads the limiter as soon as Korrin Varnel exists; the host
    // stays inside its creation until that load is done.
    ::setenv ("VARNEL_BENCH_HOSTED", kLimiter, 1);
    auto loadedWhileCreating = false;
    varnel::test::Vst3Host host (juce::File (VARNEL_VST3_BUNDLE), [&] (varnel::test::Vst3Host& h)
                                 {
                                     loadedWhileCreating = waitFor ([&]
                                                                    { return namesMappedProxies (h.getState()); },
                                                                    20000);
                                     // A slow host: ten of the plug-in's timer ticks, unless a call comes first.
                                     waitFor ([&]
                                              { return ! fromOtherThreads (h.callsWhileCreating()).isEmpty(); },
                                              1000); });
    ::unsetenv ("VARNEL_BENCH_HOSTED");
    ASSERT_TRUE (host.isLoaded());
    ASSERT_TRUE (loadedWhileCreating) << "the limiter was hosted before the host had created Korrin Varnel";

    // Only answers to the host's own calls, on its thread (the framework answers a
    // controller's state with a values-changed restart), and no edit.
    const auto fromElsewhere = fromOtherThreads (host.callsWhileCreating());
    EXPECT_TRUE (fromElsewhere.isEmpty()) << fromElsewhere.joinIntoString ("; ");
    EXPECT_TRUE (edits (host.handlerEvents()).isEmpty()) << "a load is no edit: " << edits (host.handlerEvents()).joinIntoString ("; ");

    // Activated and processing, the host is told to read names and values again (unless
    // the load was done before the controller listed the parameters: then they were right
    // from the start).
    const auto& hosted = reference->getParameters();
    ASSERT_EQ (hosted.size(), 3);
    const auto hostSeesTheLimiter = [&]
    {
        const auto params = host.parameters();

        for (int i = 0; i < hosted.size(); ++i)
            if (params[(size_t) (kOwnParameters + i)].title != hosted[i]->getName (128))
                return false;

        return true;
    };

    ASSERT_TRUE (waitFor ([&]
                          {
                              host.processBlock (512);
                              return hostSeesTheLimiter(); },
                          8000));

    const auto params = host.parameters();

    for (int i = 0; i < hosted.size(); ++i)
    {
        const auto& proxy = params[(size_t) (kOwnParameters + i)];
        SCOPED_TRACE (proxy.title);
        EXPECT_NEAR (proxy.defaultValue, hosted[i]->getDefaultValue(), 1e-6);
        EXPECT_NEAR (host.controllerValue (proxy.id), hosted[i]->getValue(), 1e-6) << "the host's copy is the hosted value";
    }

    EXPECT_TRUE (edits (host.handlerEvents()).isEmpty()) << edits (host.handlerEvents()).joinIntoString ("; ");
}
} // namespace
