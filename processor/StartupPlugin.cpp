#include "StartupPlugin.h"

#include "SavedSetup.h"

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
        // by its name and ID. In a helper process, the helper scans it: the module is not
        // opened here, where one that crashes as it is scanned would end the host.
        const auto scanHere = ! startupHooks.ownProcess.value_or (SavedSetup::ownProcessByDefault);

        for (auto* format : formatManager.getFormats())
        {
            if (! scanHere)
                break;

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
