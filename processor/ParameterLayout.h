#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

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
float textToGain (const juce::String& text);

juce::AudioProcessorValueTreeState::ParameterLayout createLayout();
} // namespace varnel
