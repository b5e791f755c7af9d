#pragma once

#include <juce_core/juce_core.h>

namespace varnel::render
{
/** A hosted plug-in's own state block, as --state-out writes it; throws RenderError
    when the file cannot be read. An empty file is an empty state.
*/
juce::MemoryBlock readStateFile (const juce::File& file);

/** Writes a state block whole or not at all; throws RenderError. */
void writeStateFile (const juce::File& target, const juce::MemoryBlock& state);
} // namespace varnel::render
