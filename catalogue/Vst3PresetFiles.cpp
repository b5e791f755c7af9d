/*
 * Builds a maker and plug-in folder from the description and gathers the .vstpreset files below
 * it, subfolders included, from the user's place and two system ones.
 */
#include "Vst3PresetFiles.h"

namespace varnel
{
juce::File userVst3PresetFolder (const juce::PluginDescription& plugin)
{
    return juce::File ("~/.vst3/presets").getChildFile (plugin.manufacturerName).getChildFile (plugin.name);
}

std::vector<Vst3PresetFile> findVst3PresetFiles (const juce::PluginDescription& plugin)
{
    std::vector<Vst3PresetFile> found;
    const auto user = userVst3PresetFolder (plugin);

    for (const auto& folder : { user, juce::File ("/usr/share/vst3/presets"), juce::File ("/usr/local/share/vst3/presets") })
    {
        // The user's folder already ends in maker and plug-in; the system ones are roots that
        // still need both.
        const auto dir = folder == user ? folder : folder.getChildFile (plugin.manufacturerName).getChildFile (plugin.name);

        for (const auto& file : dir.findChildFiles (juce::File::findFiles, true, "*.vstpreset"))
            found.push_back ({ file, folder == user });
    }

    return found;
}
} // namespace varnel
