#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

namespace varnel
{
/** Questions to a hosted plug-in's parameter from its panel: a plug-in that throws gets
    an answer of the panel's own, so that its failure stays in the panel. */
namespace guarded
{
float clampNormalised (float v);

/** The parameter's value, finite and in 0..1. */
float valueOf (const juce::AudioProcessorParameter& p);

/** The parameter's text for a value. */
juce::String textOf (const juce::AudioProcessorParameter& p, float v);

/** The names of a parameter's steps. */
juce::StringArray choicesOf (const juce::AudioProcessorParameter& p);

template <typename Answer>
Answer ask (Answer fallback, const std::function<Answer()>& question)
{
    try
    {
        return question();
    }
    catch (...)
    {
        return fallback;
    }
}
} // namespace guarded
} // namespace varnel
