/*
 * Turns the text that names a plug-in into the description needed to load it. An existing path
 * wins and is handled as a VST3 bundle; text with no file behind it goes to the LV2 lookup if it
 * has the shape of a URI. A VST3 is scanned either through the helper or in this process, and both
 * ways fall back to a description made from the path.
 */
#include "PluginLookup.h"

#include "RenderError.h"
#include "RenderOptions.h"

#include "catalogue/Vst3Describer.h"

#include <optional>

namespace varnel::render
{
namespace
{
// As long as the plug-in's own chooser gives a module to describe itself.
constexpr int kDescribeTimeoutMs = 5000;

/** The first class a helper found in the module, as a scan here would describe it. */
std::optional<juce::PluginDescription> describeInHelper (const juce::File& helper, const juce::String& path)
{
    // Qualified, because the bare name would find this function instead of the one in the outer
    // namespace.
    const auto answer = varnel::describeInHelper (helper, path, kDescribeTimeoutMs);

    // An answer with no classes counts as a failure, since front() needs at least one.
    if (answer.outcome != HelperAnswer::Outcome::described || answer.classes.empty())
        return std::nullopt;

    const auto& c = answer.classes.front();
    juce::PluginDescription d;
    d.name = d.descriptiveName = c.name;
    d.manufacturerName = c.maker;
    d.category = c.category;
    d.version = c.version;
    d.uniqueId = d.deprecatedUid = c.uid;
    d.numInputChannels = c.inputs;
    d.numOutputChannels = c.outputs;
    d.isInstrument = c.isInstrument;
    d.pluginFormatName = juce::VST3PluginFormat::getFormatName();
    d.fileOrIdentifier = path;
    return d;
}

juce::PluginDescription describeVst3 (const juce::File& bundle, const juce::File& helper)
{
    juce::VST3PluginFormat format;
    const auto path = bundle.getFullPathName();

    if (! format.fileMightContainThisPluginType (path))
        throw RenderError ((path + " is not a VST3 bundle (--plugin takes a VST3 bundle or an LV2 URI)").toStdString());

    // Creating a VST3 needs the class ID that a scan finds.
    if (helper != juce::File())
    {
        // When the helper gives nothing, the module is deliberately not scanned here, where a
        // crash would take the renderer down; control drops to the description by path.
        if (auto described = describeInHelper (helper, path))
            return *described;
    }
    else
    {
        juce::OwnedArray<juce::PluginDescription> found;
        format.findAllTypesForFile (found, path);

        // Returned as a copy, because `found` deletes its descriptions on leaving this block.
        if (! found.isEmpty())
            return *found.getFirst();
    }

    // This one carries no class ID.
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

    // One test covers three cases: no colon (-1), an empty scheme (0) and a drive letter as in
    // "C:\x" (1). "urn:x" has its colon at 3 and goes on.
    if (colon < 2 || ! juce::CharacterFunctions::isLetter (text[0]))
        return false;

    // Only the part before the colon is checked: "dir/a:b" fails on its slash.
    return text.substring (0, colon).containsOnly ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+.-");
}

juce::PluginDescription describeHostedPlugin (const juce::String& bundleOrUri, const juce::File& helper)
{
    // A URI is resolved as a path as well, so an existing file of that name takes precedence over
    // the LV2 lookup.
    const auto bundle = resolvePath (bundleOrUri);

    if (! bundle.exists())
    {
        if (looksLikeUri (bundleOrUri))
            return describeLv2 (bundleOrUri);

        throw RenderError (("no plug-in at " + bundle.getFullPathName() + " (--plugin takes a VST3 bundle or an LV2 URI)").toStdString());
    }

    return describeVst3 (bundle, helper);
}
} // namespace varnel::render
