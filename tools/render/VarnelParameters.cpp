#include "VarnelParameters.h"

#include "RenderError.h"
#include "processor/ParameterLayout.h"

#include <algorithm>
#include <cstring>
#include <map>

namespace varnel::render
{
namespace
{
constexpr const char* kParameterIds[] = { ids::inMid, ids::inSide, ids::outMid, ids::outSide, ids::listen, ids::bypass, ids::ms };

// A parameter with this few steps is a list of named values.
constexpr int kMaxListedSteps = 64;
constexpr const char* kSlotPrefix = "slot:";

/** The steps of a list, or 0. The framework's VST3 host reads a parameter's steps once,
    when it loads the plug-in: a proxy's come from the load of the hosted plug-in. */
int listSteps (const VarnelParameters::Entry& entry)
{
    const auto steps = entry.slot > 0 ? entry.hostedSteps : (entry.parameter->isDiscrete() ? entry.parameter->getNumSteps() : 0);
    return steps >= 2 && steps <= kMaxListedSteps ? steps : 0;
}

juce::StringArray listedValues (const VarnelParameters::Entry& entry)
{
    juce::StringArray values;
    const auto steps = listSteps (entry);

    for (int i = 0; i < steps; ++i)
        values.add (entry.parameter->getText ((float) i / (float) (steps - 1), 128));

    return values;
}

/** A value's text, with the unit a hosted parameter gives apart from it ("-6.00 dB"). */
juce::String textOf (const VarnelParameters::Entry& entry, float value)
{
    const auto text = entry.parameter->getText (value, 128);
    const auto label = entry.slot > 0 ? entry.parameter->getLabel().trim() : juce::String();
    return label.isEmpty() || text.endsWith (label) ? text : text + " " + label;
}

juce::AudioProcessorParameter* parameterWithHostId (juce::AudioProcessor& plugin, const juce::String& hostId)
{
    for (auto* parameter : plugin.getParameters())
        if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (parameter))
            if (hosted->getParameterID() == hostId)
                return parameter;

    return nullptr;
}

/** The slot a "slot:<n>" names, 0 for a text that does not start so; throws for a
    number that is not a slot. */
int slotNamed (const juce::String& text)
{
    if (! text.startsWithIgnoreCase (kSlotPrefix))
        return 0;

    const auto number = text.substring ((int) std::strlen (kSlotPrefix)).trim();
    const auto slot = number.containsOnly ("0123456789") && number.length() <= 3 ? number.getIntValue() : 0;

    if (slot < 1 || slot > VarnelParameters::numSlots)
        throw RenderError ((text + " is not a slot (slot:1 to slot:" + juce::String (VarnelParameters::numSlots) + ")").toStdString());

    return slot;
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
    auto missing = [] (const juce::String& id)
    { return RenderError (("the plug-in has no parameter \"" + id + "\": is it Korrin Varnel?").toStdString()); };

    for (const auto* id : kParameterIds)
    {
        auto* match = parameterWithHostId (plugin, vst3ParameterId (id));

        if (match == nullptr)
            throw missing (id);

        found.push_back ({ id, match });
    }

    // The wrapper numbers the proxies by their place in the list; freshly loaded, with
    // nothing mapped or remembered, each is named for its slot.
    std::map<juce::String, juce::AudioProcessorParameter*> byName;

    for (auto* parameter : plugin.getParameters())
        byName.emplace (parameter->getName (128), parameter);

    for (int slot = 1; slot <= numSlots; ++slot)
    {
        const auto name = "Slot " + juce::String (slot);
        const auto match = byName.find (name);

        if (match == byName.end())
            throw missing (name);

        proxies.push_back ({ kSlotPrefix + juce::String (slot), match->second, slot, 0 });
    }
}

void VarnelParameters::useHosted (const juce::String& pluginName, const std::vector<HostedProxy>& mapped)
{
    hostedName = pluginName;

    for (const auto& proxy : mapped)
        if (proxy.slot >= 1 && proxy.slot <= numSlots)
            proxies[(size_t) proxy.slot - 1].hostedSteps = juce::jmax (1, proxy.steps);
}

juce::String VarnelParameters::hostedRange() const
{
    // Runs of mapped slots: "slot:1 to slot:10 and slot:129 to slot:138".
    juce::StringArray runs;

    for (int slot = 1; slot <= numSlots; ++slot)
    {
        if (proxies[(size_t) slot - 1].hostedSteps == 0)
            continue;

        auto last = slot;

        while (last < numSlots && proxies[(size_t) last].hostedSteps != 0)
            ++last;

        runs.add (last == slot ? kSlotPrefix + juce::String (slot) : kSlotPrefix + juce::String (slot) + " to " + kSlotPrefix + juce::String (last));
        slot = last;
    }

    if (runs.isEmpty())
        return hostedName.isEmpty() ? "nothing is hosted: give --plugin" : hostedName + " has no parameters";

    const auto last = runs[runs.size() - 1];
    runs.remove (runs.size() - 1);
    return hostedName + "'s are on " + (runs.isEmpty() ? last : runs.joinIntoString (", ") + " and " + last);
}

const VarnelParameters::Entry& VarnelParameters::find (const juce::String& idOrName) const
{
    for (const auto& entry : found)
        if (entry.id.equalsIgnoreCase (idOrName))
            return entry;

    for (const auto& entry : found)
        if (entry.parameter->getName (128).equalsIgnoreCase (idOrName))
            return entry;

    auto use = [this] (const Entry& entry) -> const Entry&
    {
        if (std::find (named.begin(), named.end(), entry.slot) == named.end())
            named.push_back (entry.slot);

        return entry;
    };

    if (const auto slot = slotNamed (idOrName); slot > 0)
    {
        const auto& entry = proxies[(size_t) slot - 1];

        if (entry.hostedSteps == 0)
            throw RenderError ((idOrName + " has no hosted parameter (" + hostedRange() + ")").toStdString());

        return use (entry);
    }

    // Unmapped proxies are named "Slot <n>", which no hosted parameter takes.
    for (const auto& entry : proxies)
        if (entry.hostedSteps != 0 && entry.parameter->getName (128).equalsIgnoreCase (idOrName))
            return use (entry);

    juce::StringArray ids;

    for (const auto& entry : found)
        ids.add (entry.id);

    const auto hosted = hostedName.isEmpty() ? juce::String() : "; " + hostedRange() + ", see --list-params";
    throw RenderError (("unknown parameter \"" + idOrName + "\" (the parameters are " + ids.joinIntoString (", ") + hosted + ")").toStdString());
}

float VarnelParameters::valueFor (const Entry& entry, const juce::String& text)
{
    const auto& parameter = *entry.parameter;
    // Korrin Varnel reads the minus sign U+2212 itself; a hosted plug-in may not.
    const auto typed = entry.slot > 0 ? text.trim().replaceCharacter ((juce::juce_wchar) 0x2212, '-') : text.trim();
    const auto id = entry.slot > 0 ? parameter.getName (128) : entry.id;

    if (listSteps (entry) > 0)
    {
        // The plug-in's own rule may be case-sensitive or read anything as the
        // first value, so only its own spellings are handed to it.
        for (const auto& value : listedValues (entry))
            if (value.equalsIgnoreCase (typed))
                return parameter.getValueForText (value);

        throw valueError (id, text, "is not one of " + rangeText (entry));
    }

    const auto value = parameter.getValueForText (typed);
    const auto number = numberIn (typed);

    if (refuses (*entry.parameter, typed, value))
        throw valueError (id, text, "is not a value (" + rangeText (entry) + ")");

    // A word is good when the plug-in reads it as a value it shows as a word ("Off").
    if (! number.has_value())
    {
        if (typed.isNotEmpty() && ! numberIn (parameter.getText (value, 128)).has_value())
            return value;

        throw valueError (id, text, "is not a value (" + rangeText (entry) + ")");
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
        throw valueError (id, text, "is out of range (" + rangeText (entry) + ")");

    return value;
}

juce::String VarnelParameters::rangeText (const Entry& entry)
{
    if (listSteps (entry) > 0)
        return listedValues (entry).joinIntoString (", ");

    return textOf (entry, 0.0f) + " to " + textOf (entry, 1.0f);
}

juce::StringArray VarnelParameters::listing() const
{
    std::vector<const Entry*> entries;

    for (const auto& entry : found)
        entries.push_back (&entry);

    for (const auto& entry : proxies)
        if (entry.hostedSteps != 0)
            entries.push_back (&entry);

    auto nameWidth = 10;

    for (const auto* entry : entries)
        nameWidth = juce::jmax (nameWidth, entry->parameter->getName (128).length() + 2);

    juce::StringArray lines { juce::String ("ID").paddedRight (' ', 10) + juce::String ("Name").paddedRight (' ', nameWidth) + "Values" };

    for (const auto* entry : entries)
    {
        const auto& p = *entry->parameter;
        lines.add (entry->id.paddedRight (' ', 10) + p.getName (128).paddedRight (' ', nameWidth) + rangeText (*entry).paddedRight (' ', 20) + " (default " + textOf (*entry, p.getDefaultValue()) + ")");
    }

    return lines;
}

juce::String VarnelParameters::summary() const
{
    juce::StringArray parts;

    for (const auto& entry : found)
        parts.add (entry.parameter->getName (128) + " " + entry.parameter->getCurrentValueAsText());

    for (const auto slot : named)
    {
        const auto& proxy = proxies[(size_t) slot - 1];
        parts.add (proxy.parameter->getName (128) + " " + textOf (proxy, proxy.parameter->getValue()));
    }

    return parts.joinIntoString (", ");
}
} // namespace varnel::render
