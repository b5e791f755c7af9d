/*
 * Turns port values into display text and typed text back into port values, and words the latency
 * and late-block notices; readableValue and plainFromTyped share the decibel rule and the minus
 * sign, so that a shown value can be typed back.
 */
#include "ValueText.h"

#include <cmath>

namespace varnel
{
namespace
{
const juce::String kMinus = juce::String::charToString (0x2212);

int decimalsFor (double v, const Lv2PortDisplay& d)
{
    if (d.integer)
        return 0;

    auto decimals = 3;

    // Without a given number of places three digits are aimed at: 101 gets 0 places, 18.1 gets 1,
    // 2.83 gets 2, and below 1 the 3 places stay.
    if (d.decimals >= 0)
        decimals = juce::jmin (3, d.decimals);
    else if (const auto magnitude = std::abs (v); magnitude >= 1.0 || magnitude == 0.0)
        decimals = juce::jlimit (0, 3, 2 - (int) std::floor (std::log10 (juce::jmax (1.0, magnitude))));

    // A step of 0.0001 raises the places to 4, past the limit of 3; the small subtraction keeps
    // rounding in the logarithm from adding a place.
    if (d.step > 0.0)
        decimals = juce::jmax (decimals, (int) std::ceil (-std::log10 (d.step) - 1.0e-9));

    return decimals;
}

juce::String withUnit (const juce::String& number, const juce::String& unit)
{
    return unit.isEmpty() ? number : number + " " + unit;
}
} // namespace

juce::String readableValue (double plain, const Lv2PortDisplay& d)
{
    if (! std::isfinite (plain))
        return withUnit (juce::String (plain), d.unit);

    auto v = plain;

    if (d.gainInDecibels)
    {
        // Catches zero and negative gains, which have no logarithm, before the conversion.
        if (plain <= 1.0e-6)
            return kMinus + juce::String::fromUTF8 ("\xe2\x88\x9e dB");

        v = 20.0 * std::log10 (plain);
    }

    const auto decimals = decimalsFor (v, d);
    // The framework reads 0 places as "as many as it takes".
    auto number = decimals > 0 ? juce::String (std::abs (v), decimals) : juce::String ((juce::int64) std::llround (std::abs (v)));

    // Rounded to nothing, a value reads as zero, without its sign.
    if (number.containsAnyOf ("123456789") && v < 0.0)
        number = kMinus + number;

    return withUnit (number, d.unit);
}

bool plainFromTyped (const juce::String& typed, const Lv2PortDisplay& d, double& plain)
{
    auto text = typed.trim().replace (kMinus, "-");

    if (d.gainInDecibels && (text.startsWithIgnoreCase ("off") || text.startsWithIgnoreCase ("-inf") || text.contains (juce::String::fromUTF8 ("\xe2\x88\x9e"))))
    {
        plain = 0.0;
        return true;
    }

    const auto number = text.initialSectionContainingOnly ("+-0123456789.,eE").replaceCharacter (',', '.');

    if (! number.containsAnyOf ("0123456789"))
        return false;

    const auto v = number.getDoubleValue();
    // Typed decibels go back to a linear gain: -6 gives about 0.501. The result is written even
    // when it is not finite, so it counts only when true is returned.
    plain = d.gainInDecibels ? std::pow (10.0, v / 20.0) : v;
    return std::isfinite (plain);
}

juce::String latencyText (int samples, double sampleRate)
{
    auto text = "Latency " + juce::String (samples) + (samples == 1 ? " sample" : " samples");

    if (sampleRate > 0.0)
        text << juce::String::fromUTF8 (" \xc2\xb7 ") << juce::String (1000.0 * samples / sampleRate, 1) << " ms";

    return text;
}

juce::String lateBlocksText (int blocks)
{
    return juce::String (blocks) + (blocks == 1 ? " block late" : " blocks late");
}
} // namespace varnel
