#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace varnel::render
{
/** No plug-in's state plausibly comes near this; a larger file is refused unread. */
inline constexpr juce::int64 kMaxStateFileBytes = juce::int64 (64) << 20;

/** A hosted plug-in's own state block, as --state-out writes it; throws RenderError
    when the file cannot be read, is not a regular file, or is larger than
    kMaxStateFileBytes. An empty file is an empty state.
*/
juce::MemoryBlock readStateFile (const juce::File& file);

/** A warning when an LV2 state is another plug-in's: an LV2 state names the plug-in it
    applies to, and its values are applied by port name. Throws RenderError for a state
    the plug-in cannot read as a whole: one of the other format (a VST3 state is the
    framework's VST3 host's block, read here with the care a project's block gets), or an
    LV2 state that is not Turtle text, is cut short, or holds no preset naming a plug-in,
    of which the LV2 library would apply what it could and say only that it failed. A
    VST3 state names no plug-in, so one VST3 plug-in's state given to another passes. An
    empty state passes. */
juce::String checkStateOwner (const juce::File& file, const juce::MemoryBlock& state, const juce::PluginDescription& plugin);

/** Writes a state block whole or not at all; throws RenderError. */
void writeStateFile (const juce::File& target, const juce::MemoryBlock& state);
} // namespace varnel::render
