#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdint>

namespace varnel::helper
{
/** The main layouts (1 or 2 in, 1 or 2 out) an instance takes, as remote::layoutBit sets them. */
std::uint32_t supportedLayouts (const juce::AudioPluginInstance& instance);

/** Sets the main buses to these counts, keeping the other buses where it can: false if
    the instance takes no such layout. */
bool applyLayout (juce::AudioPluginInstance& instance, int inputs, int outputs);
} // namespace varnel::helper
