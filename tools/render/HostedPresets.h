#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <utility>
#include <vector>

namespace varnel
{
class VarnelProcessor;
}

namespace varnel::render
{
/** The hosted plug-in's presets as the window's menu lists them: an LV2 plug-in's (its
    bundle's, then the user's in ~/.lv2), or a VST3 plug-in's programs and .vstpreset
    files (the user's, then the system's). Message thread; the processor must outlive it.
*/
class HostedPresets
{
public:
    /** Reads the list for the plug-in the processor has loaded. */
    explicit HostedPresets (VarnelProcessor& varnel);

    juce::StringArray names() const;

    struct Applied
    {
        juce::String name; // as the plug-in spells it
        /** An LV2 preset's values, by proxy slot (1 to 256), for each instance: set in
            the Korrin Varnel that renders, through the proxies as the window sets them. */
        std::vector<std::pair<int, float>> proxyValues;
        /** A VST3 program or preset file was applied to the instances here: their
            states carry it now. */
        bool inStates = false;
    };

    /** The preset of that name (exactly, else in any case) for each instance. Throws
        RenderError for a name that is none of them, listing those there are, and for a
        preset that cannot be applied, saying why. */
    Applied apply (const juce::String& name);

private:
    struct Entry
    {
        juce::String name, lv2Uri;
        int program = -1;
        juce::File file;
    };

    const Entry& find (const juce::String& name) const;
    Applied applyLv2 (const Entry& entry);
    void applyToInstances (const Entry& entry);

    VarnelProcessor& varnel;
    juce::PluginDescription plugin;
    std::vector<Entry> entries;
};
} // namespace varnel::render
