#include "ParameterLayout.h"

#include <cmath>

namespace varnel
{
float gainSkew() noexcept
{
    return std::log (0.5f) / std::log ((-9.0f - kGainMinDb) / (kGainMaxDb - kGainMinDb));
}

float gainFromDb (float dB) noexcept
{
    if (dB <= kGainOffDb)
        return 0.0f;

#if defined(__APPLE__)
    return __exp10f (dB * 0.05f);
#else
    return ::exp10f (dB * 0.05f);
#endif
}

juce::String gainToText (float dB)
{
    if (dB <= kGainOffDb)
        return "Off";

    const auto tenths = juce::roundToInt (dB * 10.0f);

    if (tenths == 0)
        return "0 dB";

    const auto x = tenths / 10.0;
    auto text = juce::String (x, 1).replace (".0", "");

    if (x > 0.0)
        text = "+" + text;

    return text + " dB";
}

float textToGain (const juce::String& text)
{
    const auto t = text.trim().toLowerCase();

    if (t.startsWith ("off") || t.startsWith ("-inf"))
        return kGainMinDb;

    return t.retainCharacters ("+-0123456789.,").replaceCharacter (',', '.').getFloatValue();
}

juce::AudioProcessorValueTreeState::ParameterLayout createLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    auto addGain = [&layout] (const char* id, const char* name)
    {
        const juce::NormalisableRange<float> range (kGainMinDb, kGainMaxDb, 0.1f, gainSkew());
        const auto attributes = juce::AudioParameterFloatAttributes()
                                    .withStringFromValueFunction ([] (float v, int)
                                                                  { return gainToText (v); })
                                    .withValueFromStringFunction ([] (const juce::String& t)
                                                                  { return textToGain (t); });
        layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { id, 1 }, name, range, 0.0f, attributes));
    };

    addGain (ids::inMid, "Mid in");
    addGain (ids::inSide, "Side in");
    addGain (ids::outMid, "Mid out");
    addGain (ids::outSide, "Side out");

    layout.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { ids::listen, 1 }, "Listen",
                                                              juce::StringArray { "Stereo", "Mid", "Side" }, 0));
    layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { ids::bypass, 1 }, "Bypass", false));
    layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { ids::ms, 1 }, "M/S", true));

    return layout;
}
} // namespace varnel
