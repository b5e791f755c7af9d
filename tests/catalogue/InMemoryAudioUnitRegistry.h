#pragma once

#include "catalogue/AudioUnitRegistry.h"

#include <vector>

namespace varnel::test
{
/** Audio Unit components as the system's registry would hold them, for platforms
    without one. */
class InMemoryAudioUnitRegistry final : public AudioUnitRegistry
{
public:
    struct Component
    {
        AudioUnitCodes codes;
        std::optional<juce::String> name;
        juce::StringArray tags;
    };

    explicit InMemoryAudioUnitRegistry (std::vector<Component> c)
        : components (std::move (c))
    {
    }

    // The first component with these codes decides, even if it has no name. An empty result
    // therefore means either no such component or one without a name.
    std::optional<juce::String> findComponentName (const AudioUnitCodes& codes) override
    {
        for (const auto& c : components)
            if (c.codes == codes)
                return c.name;

        return {};
    }

    // Unlike the name lookup, this gathers from every match, in list order and with duplicates
    // kept: { "a" } and { "a", "b" } give a, a, b.
    juce::StringArray tagsOfComponents (const AudioUnitCodes& codes) override
    {
        juce::StringArray tags;

        for (const auto& c : components)
            if (c.codes == codes)
                tags.addArray (c.tags);

        return tags;
    }

private:
    std::vector<Component> components;
};

/** A format that answers like the Audio Unit format with a fixed list of identifiers. */
class ListedAudioUnitFormat final : public juce::AudioPluginFormat
{
public:
    explicit ListedAudioUnitFormat (juce::StringArray ids)
        : identifiers (std::move (ids))
    {
    }

    juce::String getName() const override { return "AudioUnit"; }
    // "AudioUnit:Effects/aufx,dely,Acme" becomes "Named aufx,dely,Acme"; an identifier without a
    // slash is used whole.
    juce::String getNameOfPluginFromIdentifier (const juce::String& id) override { return "Named " + id.fromLastOccurrenceOf ("/", false, false); }
    juce::StringArray searchPathsForPlugins (const juce::FileSearchPath&, bool, bool) override { return identifiers; }
    juce::FileSearchPath getDefaultLocationsToSearch() override { return {}; }

    void findAllTypesForFile (juce::OwnedArray<juce::PluginDescription>&, const juce::String&) override {}
    bool fileMightContainThisPluginType (const juce::String&) override { return true; }
    bool pluginNeedsRescanning (const juce::PluginDescription&) override { return false; }
    bool doesPluginStillExist (const juce::PluginDescription&) override { return true; }
    bool canScanForPlugins() const override { return true; }
    bool isTrivialToScan() const override { return true; }
    bool requiresUnblockedMessageThreadDuringCreation (const juce::PluginDescription&) const override { return false; }

private:
    // Reports failure through the callback before returning, so a caller must be ready for it to
    // run at once.
    void createPluginInstance (const juce::PluginDescription&, double, int, PluginCreationCallback callback) override
    {
        callback (nullptr, "not here");
    }

    juce::StringArray identifiers;
};
} // namespace varnel::test
