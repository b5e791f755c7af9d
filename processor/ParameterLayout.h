#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <optional>

namespace varnel
{
namespace ids
{
inline constexpr const char* inMid = "in_mid";
inline constexpr const char* inSide = "in_side";
inline constexpr const char* outMid = "out_mid";
inline constexpr const char* outSide = "out_side";
inline constexpr const char* listen = "listen";
inline constexpr const char* bypass = "bypass";
inline constexpr const char* ms = "ms";
} // namespace ids

inline constexpr float kGainMinDb = -60.0f;
inline constexpr float kGainMaxDb = 12.0f;

// At or below this a gain is exact silence and reads "Off".
inline constexpr float kGainOffDb = -59.95f;

/** Puts -9 dB at the middle of the normalised gain range. */
float gainSkew() noexcept;

/** Linear gain for a gain parameter value in dB. */
float gainFromDb (float dB) noexcept;

/** A switch parameter's raw value read as on or off. */
inline bool isOn (const std::atomic<float>* value) noexcept
{
    return value->load (std::memory_order_relaxed) > 0.5f;
}

juce::String gainToText (float dB);

/** The gain a typed text names, in dB, not yet limited to the range: "Off" or "-inf"
    (in any case, also with U+2212 as the minus sign) for the lowest; otherwise one
    number, the first, with an optional sign, '.' or ',' as the decimal mark and an
    optional exponent, then optionally "dB". What follows it after a space is a remark
    ("3 dB (was 2)") unless it goes on with arithmetic or another number. Nothing for
    any other text ("1/2", "6-3", "6 - 3", "3 Hz", letters only, an empty text) and for
    a comma that may group thousands ("1,000"): the parameter keeps its value then. */
std::optional<float> readGainText (const juce::String& text);

/** readGainText, with the fallback for a text it refuses. */
float textToGain (const juce::String& text, float fallback = 0.0f);

juce::AudioProcessorValueTreeState::ParameterLayout createLayout();
} // namespace varnel
