#pragma once

#include <juce_core/juce_core.h>

#include <map>
#include <optional>
#include <string>
#include <string_view>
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

/** An installed plug-in's presets, by label, its control ports' ranges by symbol (for
    turning the framework's 0..1 back into a port's value), and what could not be read:
    a bundle or preset file, each with why, or the read as a whole. */
struct Lv2PresetList
{
    std::vector<Lv2Preset> presets;
    std::map<juce::String, juce::Range<float>> ranges;
    juce::StringArray problems;
    juce::String failure;
};

/** The presets that apply to a plug-in, from the folders' bundles (the plug-in's own and
    preset bundles such as other hosts save in ~/.lv2), in a world of its own. A bundle
    whose manifest is not a regular file, nests too deep or does not read whole is left
    out and named among the problems. Any thread but the message thread: it reads every
    bundle's manifest. */
Lv2PresetList readLv2Presets (const juce::String& pluginUri, const juce::FileSearchPath& folders, const juce::File& userFolder);

/** As readLv2Presets, read in `helper --lv2-presets <uri> --user <folder> (--location
    <folder>)...`, never in this process: a bundle that hangs or crashes the LV2 library
    costs the helper. A helper that fails, answers garbage or takes longer than the time
    given leaves a failure that says so. */
Lv2PresetList readLv2PresetsInHelper (const juce::File& helper, const juce::String& pluginUri, const juce::FileSearchPath& folders,
                                      const juce::File& userFolder, int timeoutMs);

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

/** As readLv2PresetValues, read in `helper --lv2-preset-values <preset URI> <plug-in URI>
    (--location <folder>)...`; a helper that fails gives a problem that says so. */
Lv2PresetValues readLv2PresetValuesInHelper (const juce::File& helper, const juce::String& presetUri, const juce::String& pluginUri,
                                             const juce::FileSearchPath& folders, int timeoutMs);

/** The list and the values as the helper writes them, and the reading of them: JSON,
    bounded and checked whole. */
namespace lv2PresetsAnswer
{
constexpr size_t kMaxBytes = 4 << 20;
constexpr size_t kMaxEntries = 8192;

std::string listText (const Lv2PresetList& list);
std::optional<Lv2PresetList> parseList (std::string_view utf8);

std::string valuesText (const Lv2PresetValues& values);
std::optional<Lv2PresetValues> parseValues (std::string_view utf8);
} // namespace lv2PresetsAnswer

/** Each control input port's range by symbol, for turning the framework's 0..1 back into
    a port's value. Not the message thread. */
std::map<juce::String, juce::Range<float>> lv2ControlRanges (const juce::String& pluginUri, const juce::FileSearchPath& folders);

/** Writes a preset bundle as LV2 hosts save them (a manifest naming the preset, and its
    port values in a file of its own) into the folder, and answers its file, or fails
    with the reason. A bundle of that name is replaced. */
juce::Result writeLv2Preset (const juce::String& pluginUri, const juce::String& label, const std::map<juce::String, float>& ports,
                             const juce::File& userFolder, juce::File& bundle);
} // namespace varnel
