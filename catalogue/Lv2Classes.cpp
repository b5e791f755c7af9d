#include "Lv2Classes.h"

#include <map>

namespace varnel
{
namespace
{
/** Every LV2 core class to the hint word it gives. A class that says only what a
    plug-in is made of (a plain plug-in, a spectral one) gives none, and its name decides;
    "Utility" and "Simulator" name families, which a plug-in's name may say more about.
    Generators and instruments are not listed as effects at all. */
const std::map<juce::String, juce::String>& classHints()
{
    static const std::map<juce::String, juce::String> kClassHints = []
    {
        std::map<juce::String, juce::String> hints;

        const std::pair<const char*, std::vector<const char*>> rows[] = {
            { "", { "Plugin", "SpectralPlugin", "MIDIPlugin" } },
            { "EQ", { "EQPlugin", "MultiEQPlugin", "ParaEQPlugin" } },
            { "Filter", { "FilterPlugin", "AllpassPlugin", "BandpassPlugin", "CombPlugin", "HighpassPlugin", "LowpassPlugin" } },
            { "Dynamics", { "DynamicsPlugin", "CompressorPlugin", "EnvelopePlugin", "ExpanderPlugin", "GatePlugin", "LimiterPlugin" } },
            { "Pitch Shift", { "PitchPlugin" } },
            { "Reverb", { "ReverbPlugin" } },
            { "Delay", { "DelayPlugin" } },
            { "Modulation", { "ModulatorPlugin", "ChorusPlugin", "FlangerPlugin", "PhaserPlugin" } },
            { "Distortion", { "DistortionPlugin", "WaveshaperPlugin" } },
            { "Simulator", { "SimulatorPlugin" } },
            { "Spatial", { "SpatialPlugin" } },
            { "Analyser", { "AnalyserPlugin" } },
            { "Utility", { "UtilityPlugin", "AmplifierPlugin", "ConverterPlugin", "FunctionPlugin", "MixerPlugin" } },
            { "Generator", { "GeneratorPlugin", "ConstantPlugin", "InstrumentPlugin", "OscillatorPlugin" } },
        };

        for (const auto& [hint, names] : rows)
            for (const auto* name : names)
                hints[juce::String (lv2Classes::kCore) + name] = hint;

        return hints;
    }();

    return kClassHints;
}

/** The core classes' parents, for a world that lacks the core bundle: Debian installs
    it only with the LV2 development files, and plug-ins name the core classes anyway. */
const std::map<juce::String, juce::String>& coreParents()
{
    static const std::map<juce::String, juce::String> kParents = []
    {
        std::map<juce::String, juce::String> parents;

        for (const auto& [child, parent] : std::initializer_list<std::pair<const char*, const char*>> {
                 { "GeneratorPlugin", "Plugin" },
                 { "InstrumentPlugin", "GeneratorPlugin" },
                 { "OscillatorPlugin", "GeneratorPlugin" },
                 { "ConstantPlugin", "GeneratorPlugin" },
                 { "UtilityPlugin", "Plugin" },
                 { "ConverterPlugin", "UtilityPlugin" },
                 { "AnalyserPlugin", "UtilityPlugin" },
                 { "MixerPlugin", "UtilityPlugin" },
                 { "FunctionPlugin", "UtilityPlugin" },
                 { "SimulatorPlugin", "Plugin" },
                 { "DelayPlugin", "Plugin" },
                 { "ReverbPlugin", "DelayPlugin" },
                 { "ModulatorPlugin", "Plugin" },
                 { "PhaserPlugin", "ModulatorPlugin" },
                 { "FlangerPlugin", "ModulatorPlugin" },
                 { "ChorusPlugin", "ModulatorPlugin" },
                 { "FilterPlugin", "Plugin" },
                 { "LowpassPlugin", "FilterPlugin" },
                 { "BandpassPlugin", "FilterPlugin" },
                 { "HighpassPlugin", "FilterPlugin" },
                 { "CombPlugin", "FilterPlugin" },
                 { "AllpassPlugin", "FilterPlugin" },
                 { "EQPlugin", "FilterPlugin" },
                 { "ParaEQPlugin", "EQPlugin" },
                 { "MultiEQPlugin", "EQPlugin" },
                 { "SpatialPlugin", "Plugin" },
                 { "SpectralPlugin", "Plugin" },
                 { "PitchPlugin", "SpectralPlugin" },
                 { "DynamicsPlugin", "Plugin" },
                 { "AmplifierPlugin", "DynamicsPlugin" },
                 { "EnvelopePlugin", "DynamicsPlugin" },
                 { "CompressorPlugin", "DynamicsPlugin" },
                 { "ExpanderPlugin", "DynamicsPlugin" },
                 { "LimiterPlugin", "DynamicsPlugin" },
                 { "GatePlugin", "DynamicsPlugin" },
                 { "DistortionPlugin", "Plugin" },
                 { "WaveshaperPlugin", "DistortionPlugin" },
                 { "MIDIPlugin", "Plugin" },
             })
            parents[juce::String (lv2Classes::kCore) + child] = juce::String (lv2Classes::kCore) + parent;

        return parents;
    }();

    return kParents;
}

/** The chains of a plug-in's declared types, leaving out a type that another declared
    type descends from. */
std::vector<juce::StringArray> mostSpecificChains (std::vector<juce::StringArray> chains)
{
    std::vector<juce::StringArray> kept;

    for (size_t i = 0; i < chains.size(); ++i)
    {
        auto isAncestor = false;

        for (size_t j = 0; j < chains.size() && ! isAncestor; ++j)
            isAncestor = j != i && chains[j].indexOf (chains[i][0]) > 0;

        if (! isAncestor)
            kept.push_back (chains[i]);
    }

    return kept;
}

} // namespace

void lv2Classes::prepare()
{
    classHints();
    coreParents();
}

std::optional<juce::String> lv2Classes::coreParentOf (const juce::String& classUri)
{
    const auto found = coreParents().find (classUri);
    return found != coreParents().end() ? std::optional<juce::String> (found->second) : std::nullopt;
}

juce::StringArray lv2Classes::coreChain (const juce::String& classUri)
{
    juce::StringArray chain { classUri };

    // A real hierarchy is a few levels deep.
    for (auto parent = coreParentOf (classUri); parent && chain.size() < 16; parent = coreParentOf (*parent))
        chain.add (*parent);

    return chain;
}

juce::String lv2Classes::hintForChain (const juce::StringArray& classUris)
{
    const auto& hints = classHints();

    for (const auto& uri : classUris)
    {
        const auto found = hints.find (uri);

        if (found != hints.end())
            return found->second;
    }

    return {};
}

juce::StringArray lv2Classes::hintsForChains (const std::vector<juce::StringArray>& chains)
{
    juce::StringArray hints;

    for (const auto& chain : mostSpecificChains (chains))
    {
        const auto hint = hintForChain (chain);

        if (hint.isNotEmpty())
            hints.addIfNotAlreadyThere (hint);
    }

    // lilv gives the types in no fixed order; sorted, every read says the same.
    hints.sort (false);
    return hints;
}

juce::StringArray lv2Classes::hintsForTypes (const juce::StringArray& typeUris)
{
    std::vector<juce::StringArray> chains;

    for (const auto& type : typeUris)
        chains.push_back (coreChain (type));

    return hintsForChains (chains);
}
} // namespace varnel
