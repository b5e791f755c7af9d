#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace varnel
{
/** Type, subtype and manufacturer of an Audio Unit component as four-character codes. */
struct AudioUnitCodes
{
    juce::uint32 type = 0;
    juce::uint32 subtype = 0;
    juce::uint32 manufacturer = 0;

    bool operator== (const AudioUnitCodes& other) const noexcept
    {
        return type == other.type && subtype == other.subtype && manufacturer == other.manufacturer;
    }
};

/** The first four characters as a code, first in the most significant byte; a
    missing character counts as a space. */
inline juce::uint32 fourCharCode (const juce::String& token) noexcept
{
    juce::uint32 code = 0;
    auto p = token.getCharPointer();

    for (int i = 0; i < 4; ++i)
    {
        const auto c = p.isEmpty() ? (juce::juce_wchar) ' ' : p.getAndAdvance();
        code = (code << 8) | ((juce::uint32) c & 0xffu);
    }

    return code;
}

/** What the catalogue asks of the system's Audio Unit registry, without loading
    any component. */
class AudioUnitRegistry
{
public:
    virtual ~AudioUnitRegistry() = default;

    /** The name of the first component matching the codes (flags 0), or nothing when
        there is no such component or its name cannot be had as UTF-8. */
    virtual std::optional<juce::String> findComponentName (const AudioUnitCodes& codes) = 0;

    /** Every tag of every component matching the codes, in the system's order. */
    virtual juce::StringArray tagsOfComponents (const AudioUnitCodes& codes) = 0;
};

/** The system's registry on Apple platforms, nullptr elsewhere. */
AudioUnitRegistry* systemAudioUnitRegistry();
} // namespace varnel
