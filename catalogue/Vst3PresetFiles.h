#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

namespace varnel
{
/** Where the user's own .vstpreset files for a plug-in go: ~/.vst3/presets/<maker>/<plug-in>. */
juce::File userVst3PresetFolder (const juce::PluginDescription& plugin);

struct Vst3PresetFile
{
    juce::File file;
    /** In the user's own folder, not the system's. */
    bool user = false;
};

/** A VST3 plug-in's .vstpreset files in the folders VST3 hosts keep them in, the user's
    first, then /usr/share/vst3/presets and /usr/local/share/vst3/presets. Reads folders:
    not the message thread where that matters. */
std::vector<Vst3PresetFile> findVst3PresetFiles (const juce::PluginDescription& plugin);
} // namespace varnel
