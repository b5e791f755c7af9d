/*
 * Turns the command line's options into what is to be hosted, and later reports on it and writes
 * the states out. The constructor does the reading and checking up front, so a bad path fails
 * before anything is rendered. States and files are kept by slot, 0 and 1, and an empty File means
 * that nothing was asked for there. The mode decides how many slots are looked at.
 */
#include "HostingRequest.h"

#include "HostedLoad.h"
#include "HostedVarnel.h"
#include "HostingState.h"
#include "OutputFile.h"
#include "PluginLookup.h"
#include "RenderError.h"
#include "RenderOptions.h"
#include "StateFiles.h"

namespace varnel::render
{
namespace
{
// The names end in a space so that callers can join them directly, as in "Mid instance from ...";
// in stereo there is nothing to tell apart and the text starts without one.
juce::String instanceName (Mode mode, int slot)
{
    if (mode == Mode::stereo)
        return {};

    return slot == 0 ? "Mid instance " : "Side instance ";
}
} // namespace

HostingRequest::HostingRequest (const RenderOptions& options)
    : mode (options.mode)
    , ownProcess (options.ownProcess)
    , plugin (describeHostedPlugin (options.pluginPath, options.ownProcess ? helperIn (varnelBundle (options)) : juce::File()))
{
    // Without a side path of its own, the second instance starts from the first one's file. Output
    // paths have no such fallback, as both states would go to one file.
    const auto sideIn = options.stateInSidePath.isNotEmpty() ? options.stateInSidePath : options.stateInPath;
    const juce::String in[] = { options.stateInPath, sideIn };
    const juce::String out[] = { options.stateOutPath, options.stateOutSidePath };

    for (size_t slot = 0; slot < (size_t) numSlots(); ++slot)
    {
        if (in[slot].isNotEmpty())
        {
            statesIn[slot] = resolvePath (in[slot]);
            states[slot] = readStateFile (statesIn[slot]);

            // Needs the plug-in already described, which the initialiser list has done. The same
            // text from both slots is kept once.
            if (const auto warning = checkStateOwner (statesIn[slot], states[slot], plugin); warning.isNotEmpty())
                warnings.addIfNotAlreadyThere (warning);
        }

        if (out[slot].isNotEmpty())
        {
            statesOut[slot] = resolvePath (out[slot]);
            checkWritableTarget (statesOut[slot]);
        }
    }
}

juce::StringArray HostingRequest::describe (const HostedLoad& load) const
{
    const auto& loaded = load.loaded();
    const auto version = loaded.version.isNotEmpty() ? " " + loaded.version : juce::String();
    juce::StringArray from;

    // A slot without a file adds nothing; if none has one, the report speaks of the plug-in's
    // defaults.
    for (int slot = 0; slot < numSlots(); ++slot)
        if (statesIn[(size_t) slot] != juce::File())
            from.add (instanceName (mode, slot) + "from " + statesIn[(size_t) slot].getFullPathName());

    juce::StringArray lines { "Hosted:   " + loaded.name + version + " (" + loaded.pluginFormatName + ", " + loaded.fileOrIdentifier + "), " + (mode == Mode::dualMono ? "Dual mono" : "Stereo"),
                              "State:    " + (from.isEmpty() ? juce::String ("the plug-in's defaults") : from.joinIntoString (", ")) };

    if (load.presetName().isNotEmpty())
        lines.add ("Preset:   " + load.presetName() + (mode == Mode::dualMono ? " on each instance" : ""));

    return lines;
}

juce::String HostingRequest::saveStates (HostedVarnel& varnel) const
{
    juce::StringArray saved;

    // A save is the size of the states it holds: none is asked for unless one is written.
    if (statesOut[0] == juce::File() && statesOut[1] == juce::File())
        return {};

    // Asked for once, so the files for both slots come from the same save.
    const auto document = varnel.savedState();

    for (int slot = 0; slot < numSlots(); ++slot)
    {
        const auto& target = statesOut[(size_t) slot];

        if (target == juce::File())
            continue;

        if (document == nullptr)
            throw writeError (target, "Korrin Varnel gave no state");

        // Empty when the document has no state for the slot; the report then says 0 bytes.
        const auto state = hostedStateIn (*document, slot);
        writeStateFile (target, state);
        saved.add (instanceName (mode, slot) + "state to " + target.getFullPathName() + " (" + juce::String ((juce::int64) state.getSize()) + " bytes)");
    }

    return saved.joinIntoString (", ");
}
} // namespace varnel::render
