#include "StateFiles.h"

#include "OutputFile.h"
#include "RenderError.h"

#include "processor/StateBlock.h"

#include <cstring>
#include <limits>
#include <sys/stat.h>

namespace varnel::render
{
namespace
{
RenderError stateError (const juce::File& file, const juce::String& problem)
{
    return RenderError (("state file " + file.getFullPathName() + " " + problem).toStdString());
}

/** The plug-in an LV2 state, as the framework's LV2 host writes it, applies to: the URI
    after "appliesTo"; empty when the block is no such text. */
juce::String lv2StateOwner (const juce::MemoryBlock& state)
{
    // Text, perhaps with a terminating zero.
    const auto* text = static_cast<const char*> (state.getData());
    const auto size = (int) strnlen (text, juce::jmin (state.getSize(), (size_t) std::numeric_limits<int>::max()));

    if (size == 0 || ! juce::CharPointer_UTF8::isValidString (text, size))
        return {};

    const auto turtle = juce::String::fromUTF8 (text, size);
    const auto after = turtle.indexOf ("appliesTo");

    if (after < 0)
        return {};

    // "lv2:appliesTo <uri>", or the full "<...lv2core#appliesTo> <uri>".
    auto rest = turtle.substring (after + 9);

    if (rest.startsWithChar ('>'))
        rest = rest.substring (1);

    rest = rest.trimStart();

    if (! rest.startsWithChar ('<') || ! rest.containsChar ('>'))
        return {};

    const auto uri = rest.substring (1).upToFirstOccurrenceOf (">", false, false);
    return uri.containsAnyOf (" \t\r\n\"") ? juce::String() : uri;
}

/** True for the framework's VST3 host's block, read with the same care as a project's. */
bool isVst3State (const juce::MemoryBlock& state)
{
    const auto xml = varnel::stateBlock::parse (state.getData(), (int) juce::jmin (state.getSize(), (size_t) std::numeric_limits<int>::max()));
    return xml != nullptr && xml->getChildByName ("IComponent") != nullptr;
}
} // namespace

juce::MemoryBlock readStateFile (const juce::File& file)
{
    if (file.isDirectory())
        throw stateError (file, "is a folder");

    if (! file.existsAsFile())
        throw stateError (file, "not found");

    // A pipe or a device would be read until it ends, if ever.
    struct stat info;

    if (stat (file.getFullPathName().toRawUTF8(), &info) != 0 || ! S_ISREG (info.st_mode))
        throw stateError (file, "is not a regular file");

    if (file.getSize() > kMaxStateFileBytes)
        throw stateError (file, "is " + juce::File::descriptionOfSizeInBytes (file.getSize()) + ", larger than any plug-in state (at most " + juce::File::descriptionOfSizeInBytes (kMaxStateFileBytes) + ")");

    juce::MemoryBlock state;

    if (! file.loadFileAsData (state))
        throw stateError (file, "cannot be read (no permission to read it?)");

    return state;
}

juce::String checkStateOwner (const juce::File& file, const juce::MemoryBlock& state, const juce::PluginDescription& plugin)
{
    if (state.isEmpty())
        return {};

    const auto lv2Owner = lv2StateOwner (state);
    const auto path = "state file " + file.getFullPathName();

    if (plugin.pluginFormatName == juce::VST3PluginFormat::getFormatName())
    {
        // The framework's VST3 host applies nothing else, and its reader trusts its input.
        if (! isVst3State (state))
            throw stateError (file, "is not a VST3 plug-in's state as --state-out writes it" + (lv2Owner.isNotEmpty() ? " (it is the LV2 plug-in " + lv2Owner + "'s)" : juce::String()));

        return {};
    }

    if (lv2Owner.isNotEmpty() && lv2Owner != plugin.fileOrIdentifier)
        return path + " is the state of " + lv2Owner + ", not of " + plugin.fileOrIdentifier + ": its values are applied by port name";

    if (lv2Owner.isEmpty() && isVst3State (state))
        throw stateError (file, "is a VST3 plug-in's state, not an LV2 one");

    return {};
}

void writeStateFile (const juce::File& target, const juce::MemoryBlock& state)
{
    // Not File::replaceWithData, which deletes the file for an empty state.
    const juce::TemporaryFile temporary (target, juce::TemporaryFile::useHiddenFile);
    const auto& file = temporary.getFile();

    if (! file.create() || ! file.appendData (state.getData(), state.getSize()))
        throw writeError (target, "the folder is not writable");

    if (! temporary.overwriteTargetFileWithTemporary())
        throw writeError (target, "finishing the file failed");
}
} // namespace varnel::render
