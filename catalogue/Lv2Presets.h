#pragma once

#include <juce_core/juce_core.h>

#include <map>
#include <vector>

namespace varnel
{
/** One preset of an LV2 plug-in, as its bundle or the user's folder lists it. */
struct Lv2Preset
{
    juce::String uri, label;
    /** In the user's own folder (~/.lv2), not the plug-in's. */
    bool user = false;
};

/** An installed plug-in's presets, by label, and the preset files that could not be read. */
struct Lv2PresetList
{
    std::vector<Lv2Preset> presets;
    juce::StringArray problems;
};

/** The presets that apply to a plug-in, from the folders' bundles (the plug-in's own and
    preset bundles such as other hosts save in ~/.lv2), in a world of its own. Any thread
    but the message thread: it reads every bundle's manifest. */
Lv2PresetList readLv2Presets (const juce::String& pluginUri, const juce::FileSearchPath& folders, const juce::File& userFolder);

/** A preset's values by port symbol, in 0..1 of each port's range as the framework's LV2
    parameters take them, or why it cannot be applied: it cannot be read, applies to
    another plug-in, holds no values, or names ports the plug-in does not have (then
    nothing of it is applied). Not the message thread. */
struct Lv2PresetValues
{
    std::map<juce::String, float> normalised;
    juce::String problem;
};

Lv2PresetValues readLv2PresetValues (const juce::String& presetUri, const juce::String& pluginUri, const juce::FileSearchPath& folders);

/** Each control input port's range by symbol, for turning the framework's 0..1 back into
    a port's value. Not the message thread. */
std::map<juce::String, juce::Range<float>> lv2ControlRanges (const juce::String& pluginUri, const juce::FileSearchPath& folders);

/** Writes a preset bundle as LV2 hosts save them (a manifest naming the preset, and its
    port values in a file of its own) into the folder, and answers its file, or fails
    with the reason. A bundle of that name is replaced. */
juce::Result writeLv2Preset (const juce::String& pluginUri, const juce::String& label, const std::map<juce::String, float>& ports,
                             const juce::File& userFolder, juce::File& bundle);
} // namespace varnel
