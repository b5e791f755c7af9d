#pragma once

#include "VarnelParameters.h"

#include "processor/Modes.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>

namespace varnel::render
{
class HostedVarnel;
class OfflineRender;

/** The plug-in that Korrin Varnel is to host for the render.

    A failed load's status text cannot cross the VST3 boundary, so the product's own
    loader first loads the plug-in in a VarnelProcessor in this process; its status
    becomes the error, and the proxies it maps tell when the Korrin Varnel VST3 has
    finished the same load.
*/
class HostedLoad
{
public:
    /** Runs the load in this process, in a helper where ownProcess says so; throws
        RenderError with the status text of a load that fails, and for a plug-in that
        crashes in its first blocks. The helper is the one in the Korrin Varnel bundle
        that renders. The states are the caller's, and must outlive this.
    */
    HostedLoad (const juce::PluginDescription& plugin, Mode mode, bool ownProcess, const juce::MemoryBlock& state0,
                const juce::MemoryBlock& state1, double sampleRate, int blockSize, const juce::File& varnelBundle);

    /** The plug-in as its loaded instance describes itself. */
    const juce::PluginDescription& loaded() const noexcept { return loadedPlugin; }

    /** The proxies the load maps, with their steps. */
    const std::vector<VarnelParameters::HostedProxy>& proxies() const noexcept { return mapped; }

    /** Hands the plug-in with its states to the Korrin Varnel VST3 in a state block, as
        a host restores a project, and feeds it silence until it has loaded it. The
        render's block check sees a crash meanwhile.
    */
    void handTo (HostedVarnel& varnel, OfflineRender& render) const;

private:
    bool hasLoaded (HostedVarnel& varnel) const;
    bool titled (juce::AudioProcessor& plugin) const;

    juce::PluginDescription requested;
    Mode mode;
    bool ownProcess;
    // Not copies: a state may be many megabytes.
    std::array<const juce::MemoryBlock*, 2> states;
    juce::PluginDescription loadedPlugin;
    // The proxies a save names once the load is done, one per hosted parameter.
    juce::String mappedProxies;
    std::vector<VarnelParameters::HostedProxy> mapped;
    int latency = 0;
    juce::uint32 loadMs = 0;
};
} // namespace varnel::render
