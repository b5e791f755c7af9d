#pragma once

#include "VarnelParameters.h"

#include "processor/Modes.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <utility>

namespace varnel
{
class VarnelProcessor;
}

namespace varnel::render
{
class HostedVarnel;
class OfflineRender;

/** Which of the hosted plug-in's presets the render asks for: one to apply to each
    instance, and whether they are to be listed. */
struct PresetRequest
{
    juce::String name; // empty: none
    bool list = false;
};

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
        that renders. The states are the caller's, and must outlive this. A preset asked
        for is applied over them here; an unknown one throws RenderError.
    */
    HostedLoad (const juce::PluginDescription& plugin, Mode mode, bool ownProcess, const juce::MemoryBlock& state0,
                const juce::MemoryBlock& state1, double sampleRate, int blockSize, const juce::File& varnelBundle,
                const PresetRequest& preset = {});

    /** The plug-in as its loaded instance describes itself. */
    const juce::PluginDescription& loaded() const noexcept { return loadedPlugin; }

    /** The proxies the load maps, with their steps. */
    const std::vector<VarnelParameters::HostedProxy>& proxies() const noexcept { return mapped; }

    /** The hosted plug-in's presets, when they were asked to be listed. */
    const juce::StringArray& presetNames() const noexcept { return presets; }

    /** The preset applied, empty for none. */
    const juce::String& presetName() const noexcept { return preset.name; }

    /** An LV2 preset's values by proxy slot, to be set before the render as --set
        settings are; a VST3 preset is in the states handed over instead. */
    const std::vector<std::pair<int, float>>& presetValues() const noexcept { return proxyValues; }

    /** Hands the plug-in with its states to the Korrin Varnel VST3 in a state block, as
        a host restores a project, and feeds it silence until it has loaded it. The
        render's block check sees a crash meanwhile. With `namesNeeded`, also until the
        host can read the hosted parameters' names, which Korrin Varnel lists only a
        second after a restore (for the hosts that read the list once, as they open a
        project).
    */
    void handTo (HostedVarnel& varnel, OfflineRender& render, bool namesNeeded) const;

private:
    /** Loads the plug-in into a Korrin Varnel of this process, to learn what it maps. */
    void probe (double sampleRate, int blockSize, const juce::File& varnelBundle);
    /** Lists or applies the preset asked for in the trial load's processor; true when
        the instances' states now carry it. */
    bool applyPreset (VarnelProcessor& varnel);
    /** The instances' states, which now carry a preset, become the states handed over. */
    void keepStates (VarnelProcessor& varnel);
    bool hasLoaded (HostedVarnel& varnel) const;
    bool titled (juce::AudioProcessor& plugin) const;

    juce::PluginDescription requested;
    Mode mode;
    bool ownProcess;
    // Not copies: a state may be many megabytes.
    std::array<const juce::MemoryBlock*, 2> states;
    PresetRequest preset;
    juce::StringArray presets;
    std::vector<std::pair<int, float>> proxyValues;
    std::array<juce::MemoryBlock, 2> presetStates;
    juce::PluginDescription loadedPlugin;
    // The proxies a save names once the load is done, one per hosted parameter.
    juce::String mappedProxies;
    std::vector<VarnelParameters::HostedProxy> mapped;
    int latency = 0;
    juce::uint32 loadMs = 0;
};
} // namespace varnel::render
