#pragma once

#include <juce_core/juce_core.h>

#include <string>

namespace varnel::test
{
/** Any text in the framework's XML-in-binary block form (magic number, length, text,
    a closing zero), with the length field as given: for blocks the framework's writer
    would never make. */
inline juce::MemoryBlock framedBlock (const std::string& text, juce::uint32 lengthField)
{
    juce::MemoryOutputStream out;
    out.writeInt (0x21324356);
    out.writeInt ((int) lengthField);
    out.write (text.data(), text.size());
    out.writeByte (0);
    return out.getMemoryBlock();
}

inline juce::MemoryBlock framedBlock (const std::string& text)
{
    return framedBlock (text, (juce::uint32) text.size());
}
} // namespace varnel::test
