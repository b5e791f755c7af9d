/*
 * Reads values, texts and step names from a hosted parameter, with a fallback where the plug-in
 * throws while giving its value or a text.
 */
#include "GuardedCalls.h"

#include <cmath>

namespace varnel
{
namespace guarded
{
float clampNormalised (float v)
{
    // jlimit() alone would not mend a NaN; infinities become 0 too, not the nearer end.
    return std::isfinite (v) ? juce::jlimit (0.0f, 1.0f, v) : 0.0f;
}

float valueOf (const juce::AudioProcessorParameter& p)
{
    try
    {
        return clampNormalised (p.getValue());
    }
    catch (...)
    {
        return 0.0f;
    }
}

juce::String textOf (const juce::AudioProcessorParameter& p, float v)
{
    try
    {
        return p.getText (v, 1024);
    }
    catch (...)
    {
        return juce::String (v, 2);
    }
}

juce::StringArray choicesOf (const juce::AudioProcessorParameter& p)
{
    auto strings = ask<juce::StringArray> ({}, [&]
                                           { return p.getAllValueStrings(); });

    // Some hosts name the steps only through the value text.
    if (strings.isEmpty())
    {
        const auto steps = p.getNumSteps();

        // Steps are spread evenly: three of them ask for 0, 0.5 and 1.
        for (int i = 0; i < steps; ++i)
            strings.add (textOf (p, (float) i / (float) (steps - 1)));
    }

    return strings;
}
} // namespace guarded
} // namespace varnel
