#include "StartupPlugin.h"

namespace varnel
{
juce::PluginDescription describeStartupPlugin (const StartupHooks& startupHooks, juce::AudioPluginFormatManager& formatManager, HostingGuard& guard)
{
    VARNEL_CHECK_MESSAGE_THREAD();

    const auto& asked = startupHooks.hostedPlugin;
    juce::PluginDescription description;

    if (const auto bundle = startupHooks.hostedVst3Bundle())
    {
        const auto path = bundle->getFullPathName();

        // The bundle's first class, as a scan describes it: the format matches a class
        // by its name and ID.
        for (auto* format : formatManager.getFormats())
        {
            if (! format->fileMightContainThisPluginType (path))
                continue;

            juce::OwnedArray<juce::PluginDescription> found;

            try
            {
                const HostingGuard::Scoped access (guard);
                format->findAllTypesForFile (found, path);
            }
            catch (...)
            {
                found.clear();
            }

            if (! found.isEmpty())
                return *found[0];
        }

        // Nothing scanned: the load fails, and its status names the bundle.
        description.name = bundle->getFileNameWithoutExtension();
        description.pluginFormatName = juce::VST3PluginFormat::getFormatName();
        description.fileOrIdentifier = path;
        return description;
    }

    description.name = asked;
    description.fileOrIdentifier = asked;
    // The identifier-based format comes first.
    description.pluginFormatName = formatManager.getFormat (0)->getName();
    return description;
}
} // namespace varnel
