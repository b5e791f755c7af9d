#pragma once

#include "processor/Modes.h"
#include "processor/SavedSetup.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>

namespace varnel::render
{
/** The state block that has Korrin Varnel host a plug-in, in the form it saves:
    "VARNEL" with "version", "mode" and "process" where it is not the default, then "PLUGIN" and a "STATE" per slot that has
    one. It carries no "PARAMS", so Korrin Varnel's own parameters keep their values.
*/
juce::MemoryBlock makeHostingState (const juce::PluginDescription& plugin, Mode mode, const juce::MemoryBlock& state0,
                                    const juce::MemoryBlock& state1, bool ownProcess = SavedSetup::ownProcessByDefault);

/** A component's own block as the framework's VST3 host takes it in setStateInformation:
    wrapped in "VST3PluginState", from which the host hands the component exactly that block.
*/
juce::MemoryBlock wrapForVst3Host (const juce::MemoryBlock& componentState);

/** The component's own block inside a state from the framework's VST3 host. */
std::optional<juce::MemoryBlock> componentStateIn (const juce::MemoryBlock& hostState);

/** The document of a Korrin Varnel state block; nullptr when the block is none. */
std::unique_ptr<juce::XmlElement> readVarnelState (const juce::MemoryBlock& block);

/** The hosted plug-in's state of a slot (0 or 1) in a Korrin Varnel document, empty
    when there is none; read as Korrin Varnel reads it (the last "STATE" of a slot wins).
*/
juce::MemoryBlock hostedStateIn (const juce::XmlElement& varnel, int slot);
} // namespace varnel::render
