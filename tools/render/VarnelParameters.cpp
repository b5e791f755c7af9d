#include "VarnelParameters.h"

#include "RenderError.h"

namespace varnel::render
{
namespace
{
constexpr const char* kParameterIds[] = { "in_mid", "in_side", "out_mid", "out_side", "listen", "bypass", "ms" };

// A parameter with this few steps is a list of named values.
constexpr int kMaxListedSteps = 64;

bool isList (const juce::AudioProcessorParameter& parameter)
{
    return parameter.isDiscrete() && parameter.getNumSteps() >= 2 && parameter.getNumSteps() <= kMaxListedSteps;
}

juce::StringArray listedValues (const juce::AudioProcessorParameter& parameter)
{
    juce::StringArray values;
    const auto steps = parameter.getNumSteps();

    for (int i = 0; i < steps; ++i)
        values.add (parameter.getText ((float) i / (float) (steps - 1), 128));

    return values;
}

RenderError valueError (const juce::String& id, const juce::String& text, const juce::String& problem)
{
    return RenderError ((id + ": \"" + text + "\" " + problem).toStdString());
}

/** Through VST3 a plug-in cannot refuse a text: it answers one it refuses with the value
    it has, so that a host's field keeps it. Asked again with another value in place, it
    answers with that one, where a text it reads gives the same value both times. */
bool refuses (juce::AudioProcessorParameter& parameter, const juce::String& text, float answer)
{
    const auto original = parameter.getValue();
    parameter.setValue (answer < 0.5f ? 1.0f : 0.0f);
    const auto again = parameter.getValueForText (text);
    parameter.setValue (original);
    return again != answer;
}
} // namespace

juce::String vst3ParameterId (const juce::String& parameterId)
{
    return juce::String ((juce::uint32) parameterId.hashCode() & 0x7fffffffu);
}

std::optional<double> numberIn (const juce::String& text)
{
    // U+2212 is the minus sign hosts and keyboards type.
    const auto t = text.replaceCharacter (',', '.').replaceCharacter ((juce::juce_wchar) 0x2212, '-');

    for (int i = 0; i < t.length(); ++i)
    {
        const auto startsNumber = juce::CharacterFunctions::isDigit (t[i]) || (t[i] == '.' && juce::CharacterFunctions::isDigit (t[i + 1]));

        if (! startsNumber)
            continue;

        auto end = i;

        while (juce::CharacterFunctions::isDigit (t[end]) || t[end] == '.')
            ++end;

        // An exponent: "1e3" is a thousand, not one.
        if (t[end] == 'e' || t[end] == 'E')
        {
            const auto sign = (t[end + 1] == '-' || t[end + 1] == '+') ? 1 : 0;

            if (juce::CharacterFunctions::isDigit (t[end + 1 + sign]))
            {
                end += 1 + sign;

                while (juce::CharacterFunctions::isDigit (t[end]))
                    ++end;
            }
        }

        const auto start = (i > 0 && (t[i - 1] == '-' || t[i - 1] == '+')) ? i - 1 : i;
        return t.substring (start, end).getDoubleValue();
    }

    return std::nullopt;
}

VarnelParameters::VarnelParameters (juce::AudioProcessor& plugin)
{
    for (const auto* id : kParameterIds)
    {
        const auto hostId = vst3ParameterId (id);
        juce::AudioProcessorParameter* match = nullptr;

        for (auto* parameter : plugin.getParameters())
            if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (parameter))
                if (hosted->getParameterID() == hostId)
                    match = parameter;

        if (match == nullptr)
            throw RenderError (("the plug-in has no parameter \"" + juce::String (id) + "\": is it Korrin Varnel?").toStdString());

        found.push_back ({ id, match });
    }
}

const VarnelParameters::Entry& VarnelParameters::find (const juce::String& idOrName) const
{
    for (const auto& entry : found)
        if (entry.id.equalsIgnoreCase (idOrName))
            return entry;

    for (const auto& entry : found)
        if (entry.parameter->getName (128).equalsIgnoreCase (idOrName))
            return entry;

    juce::StringArray ids;

    for (const auto& entry : found)
        ids.add (entry.id);

    throw RenderError (("unknown parameter \"" + idOrName + "\" (the parameters are " + ids.joinIntoString (", ") + ")").toStdString());
}

float VarnelParameters::valueFor (const Entry& entry, const juce::String& text)
{
    const auto& parameter = *entry.parameter;
    const auto typed = text.trim();

    if (isList (parameter))
    {
        // The plug-in's own rule may be case-sensitive or read anything as the
        // first value, so only its own spellings are handed to it.
        for (const auto& value : listedValues (parameter))
            if (value.equalsIgnoreCase (typed))
                return parameter.getValueForText (value);

        throw valueError (entry.id, text, "is not one of " + rangeText (parameter));
    }

    const auto value = parameter.getValueForText (typed);
    const auto number = numberIn (typed);

    if (refuses (*entry.parameter, typed, value))
        throw valueError (entry.id, text, "is not a value (" + rangeText (parameter) + ")");

    // A word is good when the plug-in reads it as a value it shows as a word ("Off").
    if (! number.has_value())
    {
        if (typed.isNotEmpty() && ! numberIn (parameter.getText (value, 128)).has_value())
            return value;

        throw valueError (entry.id, text, "is not a value (" + rangeText (parameter) + ")");
    }

    // The conversion clamps to the range; a number beyond an end the plug-in shows
    // as a number was clamped. An end shown as a word ("Off") takes every number
    // beyond it, as the plug-in itself does.
    auto beyond = [&] (float end, double sign)
    {
        if (value != end)
            return false;

        const auto shown = numberIn (parameter.getText (end, 128));
        return shown.has_value() && sign * (*number - *shown) > 1.0e-6 * juce::jmax (1.0, std::abs (*shown));
    };

    if (beyond (1.0f, 1.0) || beyond (0.0f, -1.0))
        throw valueError (entry.id, text, "is out of range (" + rangeText (parameter) + ")");

    return value;
}

juce::String VarnelParameters::rangeText (const juce::AudioProcessorParameter& parameter)
{
    if (isList (parameter))
        return listedValues (parameter).joinIntoString (", ");

    return parameter.getText (0.0f, 128) + " to " + parameter.getText (1.0f, 128);
}

juce::String VarnelParameters::summary() const
{
    juce::StringArray parts;

    for (const auto& entry : found)
        parts.add (entry.parameter->getName (128) + " " + entry.parameter->getCurrentValueAsText());

    return parts.joinIntoString (", ");
}
} // namespace varnel::render
