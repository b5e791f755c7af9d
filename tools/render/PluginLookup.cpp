/*
 * Turns the text given to --plugin into a description that a plug-in loader can use. The text is
 * tried first as a file path and as a URI only when nothing exists at that path. The matching
 * format then scans it, and the first plug-in found is the one described.
 */
#include "PluginLookup.h"

#include "RenderError.h"
#include "RenderOptions.h"

namespace varnel::render
{
namespace
{
juce::PluginDescription describeVst3 (const juce::File& bundle)
{
    juce::VST3PluginFormat format;
    const auto path = bundle.getFullPathName();

    if (! format.fileMightContainThisPluginType (path))
        throw RenderError ((path + " is not a VST3 bundle (--plugin takes a VST3 bundle or an LV2 URI)").toStdString());

    // Creating a VST3 needs the class ID that a scan finds.
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, path);

    if (! found.isEmpty())
        return *found.getFirst();

    // No scan result means no class ID, so only the name, the format and the path are filled in.
    juce::PluginDescription byPath;
    byPath.name = bundle.getFileNameWithoutExtension();
    byPath.pluginFormatName = format.getName();
    byPath.fileOrIdentifier = path;
    return byPath;
}

juce::PluginDescription describeLv2 (const juce::String& uri)
{
#if JUCE_PLUGINHOST_LV2
    juce::LV2PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, uri);

    if (found.isEmpty())
        throw RenderError (("no LV2 plug-in " + uri + " is installed (give an installed plug-in's URI, or a VST3 bundle)").toStdString());

    return *found.getFirst();
#else
    throw RenderError (("LV2 plug-ins are not hosted on this platform: " + uri).toStdString());
#endif
}
} // namespace

bool looksLikeUri (const juce::String& text)
{
    const auto colon = text.indexOfChar (':');

    // A colon at index 0 or 1 is refused, so "C:/x" counts as a path, while "urn:x" has its colon
    // at index 3 and goes on to the scheme check.
    if (colon < 2 || ! juce::CharacterFunctions::isLetter (text[0]))
        return false;

    return text.substring (0, colon).containsOnly ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+.-");
}

juce::PluginDescription describeHostedPlugin (const juce::String& bundleOrUri)
{
    const auto bundle = resolvePath (bundleOrUri);

    if (! bundle.exists())
    {
        if (looksLikeUri (bundleOrUri))
            return describeLv2 (bundleOrUri);

        throw RenderError (("no plug-in at " + bundle.getFullPathName() + " (--plugin takes a VST3 bundle or an LV2 URI)").toStdString());
    }

    return describeVst3 (bundle);
}
} // namespace varnel::render
