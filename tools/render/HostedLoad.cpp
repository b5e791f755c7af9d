#include "HostedLoad.h"

#include "HostedVarnel.h"
#include "HelperWatch.h"
#include "HostedPresets.h"
#include "HostingState.h"
#include "Interrupts.h"
#include "OfflineRender.h"
#include "RenderError.h"
#include "RenderOptions.h"

#include "processor/HostingGuard.h"
#include "processor/SavedSetup.h"
#include "processor/VarnelProcessor.h"

#include <algorithm>
#include <functional>
#include <set>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace varnel::render
{
namespace
{
constexpr int kLoadTimeoutMs = 60000;
// A hosted LV2 plug-in reports its latency only after it has run: a few blocks of
// silence let it, and the message loop passes it on to Korrin Varnel's own.
constexpr int kBlocksForLatency = 4;
constexpr int kLatencyTimeoutMs = 2000;
constexpr int kSliceMs = 1;
// Saves of states this small cost little enough to be asked for at every slice.
constexpr size_t kSmallStateBytes = 1 << 20;
constexpr juce::uint32 kCheapAskMs = 10;
// Asked again after this long without a word from Korrin Varnel.
constexpr juce::uint32 kQuietAskMs = 1000;

juce::uint32 now()
{
    return juce::Time::getMillisecondCounter();
}

void pump()
{
    if (interrupts::requested())
        throw RenderError ("interrupted: nothing written");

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

/** The same for the proxies of a processor in this process. */
juce::String mappedProxiesOf (VarnelProcessor& varnel)
{
    juce::StringArray proxies;

    for (int bank = 0; bank < SavedSetup::numSlots; ++bank)
        for (int i = 0; i < SavedSetup::proxiesPerBank; ++i)
            if (varnel.getProxy (bank, i).hasTarget())
                proxies.add (juce::String (bank) + ":" + juce::String (i));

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

/** Feeds silence and runs the message loop for a time. */
void feedSilenceFor (OfflineRender& render, juce::uint32 ms)
{
    const auto start = now();

    do
    {
        render.renderSilence (render.getBlockSize());
        pump();
    } while (now() - start < ms);
}

RenderError loadTimeout (const juce::PluginDescription& plugin)
{
    return RenderError (("Korrin Varnel did not finish loading " + plugin.name + " within " + juce::String (kLoadTimeoutMs / 1000) + " s").toStdString());
}
} // namespace

HostedLoad::HostedLoad (const juce::PluginDescription& plugin, Mode modeToLoad, bool inOwnProcess, const juce::MemoryBlock& state0,
                        const juce::MemoryBlock& state1, double sampleRate, int blockSize, const juce::File& varnelBundle,
                        const PresetRequest& presetToApply)
    : requested (plugin)
    , mode (modeToLoad)
    , ownProcess (inOwnProcess)
    , states { &state0, &state1 }
    , preset (presetToApply)
{
    probe (sampleRate, blockSize, varnelBundle);

#ifdef __GLIBC__
    // The renderer keeps freed memory for itself (see main): what the trial load held,
    // its own instance and LV2 world, goes back before the VST3 loads the same.
    malloc_trim (0);
#endif
}

void HostedLoad::probe (double sampleRate, int blockSize, const juce::File& varnelBundle)
{
    const auto& plugin = requested;
    const auto& state0 = *states[0];
    const auto& state1 = *states[1];
    // No benchmark hooks from the environment: what is loaded here is what the command line names.
    StartupHooks hooks;
    hooks.ownProcess = ownProcess;
    VarnelProcessor varnel (hooks);
    varnel.setHelperExecutable (helperIn (varnelBundle));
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
    const auto presetInStates = applyPreset (varnel);

    HelperWatch helpers;

    if (ownProcess)
        helpers.look();

    juce::AudioBuffer<float> silence (2, blockSize);
    juce::MidiBuffer midi;

    for (int i = 0; i < kBlocksForLatency; ++i)
    {
        silence.clear();
        varnel.processBlock (silence, midi);
        pump();
    }

    if (helpers.anyEnded())
        throw RenderError (crashText (plugin.name, 0, sampleRate).toStdString());

    latency = varnel.getLatencySamples();
    mappedProxies = mappedProxiesOf (varnel);

    if (presetInStates)
        keepStates (varnel);

    for (int bank = 0; bank < SavedSetup::numSlots; ++bank)
        for (int i = 0; i < SavedSetup::proxiesPerBank; ++i)
            if (const auto& proxy = varnel.getProxy (bank, i); proxy.hasTarget())
                mapped.push_back ({ proxy.slotNumber(), proxy.isDiscrete() ? proxy.getNumSteps() : 0 });
    varnel.releaseResources();
}

bool HostedLoad::applyPreset (VarnelProcessor& varnel)
{
    if (preset.name.isEmpty() && ! preset.list)
        return false;

    HostedPresets found (varnel);
    presets = found.names();

    if (preset.name.isEmpty())
        return false;

    auto applied = found.apply (preset.name);
    preset.name = applied.name;
    proxyValues = std::move (applied.proxyValues);
    return applied.inStates;
}

void HostedLoad::keepStates (VarnelProcessor& varnel)
{
    const HostingGuard::Scoped access (varnel.getHostingGuard());

    for (int slot = 0; slot < varnel.getNumInstances(); ++slot)
    {
        varnel.getInstance (slot)->getStateInformation (presetStates[(size_t) slot]);
        states[(size_t) slot] = &presetStates[(size_t) slot];
    }
}

bool HostedLoad::hasLoaded (HostedVarnel& varnel) const
{
    const auto saved = varnel.savedState();

    // The state block handed over names no proxies, so they appear only once the
    // loaded instances are mapped.
    return saved != nullptr && namedProxies (saved->getChildByName ("NAMES")) == mappedProxies;
}

void HostedLoad::handTo (HostedVarnel& varnel, OfflineRender& render, bool namesNeeded) const
{
    const auto statesSize = states[0]->getSize() + states[1]->getSize();
    const auto start = now();
    varnel.restoreState (makeHostingState (requested, mode, *states[0], *states[1], ownProcess));

    if (mappedProxies.isEmpty())
    {
        // A plug-in without parameters leaves no trace in the saved state: allow a
        // good margin over the time the same load took here.
        feedSilenceFor (render, 1000 + 3 * loadMs);
    }
    else
    {
        // Until the load is done a save writes back the states handed over, which
        // may be many megabytes: then Korrin Varnel is asked again only once it has
        // told the host something (mapped proxies send their values, the listing
        // follows), or after a long while.
        auto askNow = statesSize < kSmallStateBytes;
        auto heard = varnel.notifications();
        auto askedAt = now();
        auto askedFor = (juce::uint32) 0;

        for (;;)
        {
            if (askNow || varnel.notifications() != heard || now() - askedAt > juce::jmax ((juce::uint32) kQuietAskMs, 4 * askedFor))
            {
                heard = varnel.notifications();
                askedAt = now();

                if (hasLoaded (varnel))
                    break;

                askedFor = now() - askedAt;
                askNow = askedFor < kCheapAskMs;
            }

            if (now() - start > (juce::uint32) kLoadTimeoutMs)
                throw loadTimeout (loadedPlugin);

            render.renderSilence (render.getBlockSize());
            pump();
        }
    }

    feedSilenceUntil (render, kLatencyTimeoutMs, [&]
                      { return render.getLatency() == latency; });

    // The host reads the proxies' new titles once Korrin Varnel lists them, after audio.
    if (namesNeeded && ! feedSilenceUntil (render, kLoadTimeoutMs, [&]
                                           { return titled (varnel.plugin()); }))
        throw RenderError ("Korrin Varnel did not name the hosted parameters within " + std::to_string (kLoadTimeoutMs / 1000) + " s");
}

bool HostedLoad::titled (juce::AudioProcessor& plugin) const
{
    std::set<juce::String> names;

    for (auto* parameter : plugin.getParameters())
        names.insert (parameter->getName (128));

    // An unmapped proxy is named for its slot, which no hosted name may take.
    return std::none_of (mapped.begin(), mapped.end(), [&] (const auto& proxy)
                         { return names.count ("Slot " + juce::String (proxy.slot)) > 0; });
}
} // namespace varnel::render
