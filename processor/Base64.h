#pragma once

#include <juce_core/juce_core.h>

/** The framework's base-64 form of a memory block, as a saved state holds a hosted
    plug-in's state. */
namespace varnel::base64
{
/** A memory block in the framework's base-64 form, as MemoryBlock::toBase64Encoding
    writes it, in a fraction of its time. */
juce::String encode (const juce::MemoryBlock& block);

/** A memory block from the framework's base-64 form, as MemoryBlock::fromBase64Encoding
    reads it, in a fraction of its time; empty when the stated size is negative or more
    than the text can hold. */
juce::MemoryBlock decode (const juce::String& base64);
} // namespace varnel::base64
