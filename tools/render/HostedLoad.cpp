#include "HostedLoad.h"

#include "HostedVarnel.h"
#include "HostingState.h"
#include "OfflineRender.h"
#include "RenderError.h"

#include "processor/VarnelProcessor.h"

#include <functional>

namespace varnel::render
{
namespace
{
constexpr int kLoadTimeoutMs = 60000;
// A hosted LV2 plug-in reports its latency only after it has run: a few blocks of
// silence let it, and the message loop passes it on to Korrin Varnel's own.
constexpr int kBlocksForLatency = 4;
constexpr int kLatencyTimeoutMs = 2000;
constexpr int kSliceMs = 5;

juce::uint32 now()
{
    return juce::Time::getMillisecondCounter();
}

void pump()
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (kSliceMs);
}

/** The proxies a save names, as "bank:index" ("0:0 0:1 1:0"): one per parameter of the
    hosted instances once they are mapped. Names alone may differ between two loads.
*/
juce::String namedProxies (const juce::XmlElement* names)
{
    juce::StringArray proxies;

    if (names != nullptr)
        for (auto* n : names->getChildWithTagNameIterator ("N"))
            proxies.add (n->getStringAttribute ("k") + ":" + n->getStringAttribute ("i"));

    return proxies.joinIntoString (" ");
}

/** Feeds silence and runs the message loop until done() holds; false when the time
    runs out first.
*/
bool feedSilenceUntil (OfflineRender& render, juce::uint32 timeoutMs, const std::function<bool()>& done)
{
    const auto start = now();

    while (! done())
    {
        if (now() - start > timeoutMs)
            return false;

        render.renderSilence (render.getBlockSize());
        pump();
    }

    return true;
}

RenderError loadTimeout (const juce::PluginDescription& plugin)
{
    return RenderError (("Korrin Varnel did not finish loading " + plugin.name + " within " + juce::String (kLoadTimeoutMs / 1000) + " s").toStdString());
}
} // namespace

HostedLoad::HostedLoad (const juce::PluginDescription& plugin, Mode mode, const juce::MemoryBlock& state0, const juce::MemoryBlock& state1,
                        double sampleRate, int blockSize)
    : hostingState (makeHostingState (plugin, mode, state0, state1))
{
    // No benchmark hooks: what is loaded here is what the command line names.
    VarnelProcessor varnel (StartupHooks {});
    varnel.prepareToPlay (sampleRate, blockSize);

    const auto start = now();
    varnel.loadPlugin (plugin, mode, state0, state1, false);

    while (varnel.getLoadState() == VarnelProcessor::LoadState::loading)
    {
        if (now() - start > (juce::uint32) kLoadTimeoutMs)
            throw loadTimeout (plugin);

        pump();
    }

    loadMs = now() - start;

    if (const auto status = varnel.getStatusText(); status.isNotEmpty())
        throw RenderError (("Korrin Varnel: " + status).toStdString());

    loadedPlugin = varnel.getChosenDescription();

    juce::AudioBuffer<float> silence (2, blockSize);
    juce::MidiBuffer midi;

    for (int i = 0; i < kBlocksForLatency; ++i)
    {
        silence.clear();
        varnel.processBlock (silence, midi);
        pump();
    }

    latency = varnel.getLatencySamples();

    juce::MemoryBlock saved;
    varnel.getStateInformation (saved);

    if (const auto xml = readVarnelState (saved))
        mappedProxies = namedProxies (xml->getChildByName ("NAMES"));

    varnel.releaseResources();
}

bool HostedLoad::hasLoaded (HostedVarnel& varnel) const
{
    const auto xml = varnel.savedState();

    // The state block handed over names no proxies, so they appear only once the
    // loaded instances are mapped.
    return xml != nullptr && namedProxies (xml->getChildByName ("NAMES")) == mappedProxies;
}

void HostedLoad::handTo (HostedVarnel& varnel, OfflineRender& render) const
{
    varnel.restoreState (hostingState);

    if (mappedProxies.isNotEmpty())
    {
        if (! feedSilenceUntil (render, kLoadTimeoutMs, [&]
                                { return hasLoaded (varnel); }))
            throw loadTimeout (loadedPlugin);
    }
    else
    {
        // A plug-in without parameters leaves no trace in the saved state: allow a
        // good margin over the time the same load took here.
        feedSilenceUntil (render, 1000 + 3 * loadMs, []
                          { return false; });
    }

    feedSilenceUntil (render, kLatencyTimeoutMs, [&]
                      { return render.getLatency() == latency; });
}
} // namespace varnel::render
