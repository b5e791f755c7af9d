/*
 * Carries parameter values between the host and the helper. A value set by the host goes into
 * shared memory with a bit that marks it changed; one from the helper comes in through receive,
 * which tells the listeners and writes nothing back, so no echo arises. Texts are asked of the
 * helper, with a local answer when none comes.
 */
#include "remotehost/RemoteParameter.h"

#include "remotehost/RemotePluginInstance.h"

namespace varnel::remotehost
{
using namespace varnel::remote;

namespace
{
juce::String fromUtf8 (const std::string& s)
{
    return juce::String::fromUTF8 (s.data(), (int) s.size());
}

juce::StringArray stringsOf (const std::vector<std::string>& list)
{
    juce::StringArray result;

    for (const auto& s : list)
        result.add (fromUtf8 (s));

    return result;
}

// NaN passes through a clamp unchanged, since its comparisons are false, so it is caught first.
// Infinities become 0 as well, not 1.
float unitValue (float v) noexcept
{
    return std::isfinite (v) ? juce::jlimit (0.0f, 1.0f, v) : 0.0f;
}
} // namespace

RemoteParameter::RemoteParameter (RemotePluginInstance& o, int i, const ParameterInfo& info)
    : owner (o)
    , index (i)
    , id (fromUtf8 (info.id))
    , name (fromUtf8 (info.name))
    , label (fromUtf8 (info.label))
    , defaultValue (info.defaultValue)
    , numSteps (info.numSteps)
    , flags (info.flags)
    , category ((Category) juce::jlimit (0, (int) analysisMeter, info.category))
    , valueStrings (stringsOf (info.valueStrings))
    , value (info.value)
{
}

void RemoteParameter::setValue (float newValue)
{
    // Any thread, the audio thread included: two stores and a bit set.
    const auto v = unitValue (newValue);
    value.store (v, std::memory_order_relaxed);
    auto& flow = owner.cell().toHelper;
    // The value goes in before its bit: the other way round, the bit could be taken while the old
    // value still stands.
    flow.values[index].store (v, std::memory_order_relaxed);
    markChanged (flow.changed, index);
}

void RemoteParameter::receive (float newValue)
{
    const auto v = unitValue (newValue);

    // A value the host set, read back after the plug-in's conversion to its units, may
    // differ in its last bits: no change, as in the host's process.
    if (std::abs (value.load (std::memory_order_relaxed) - v) <= 1.0e-6f)
        return;

    value.store (v, std::memory_order_relaxed);
    sendValueChangedMessageToListeners (v);
}

juce::String RemoteParameter::getText (float normalisedValue, int maximumStringLength) const
{
    bool answered = false;
    const auto text = owner.valueText (index, unitValue (normalisedValue), answered);

    if (answered)
        return text.substring (0, maximumStringLength);

    // With five strings, 0.5 gives 0.5 * 4 = 2, the third of them.
    if (isDiscrete() && valueStrings.size() > 1)
        return valueStrings[juce::roundToInt (unitValue (normalisedValue) * (float) (valueStrings.size() - 1))];

    return juce::String (normalisedValue, 2).substring (0, maximumStringLength);
}

float RemoteParameter::getValueForText (const juce::String& text) const
{
    bool answered = false;
    const auto v = owner.valueForText (index, text, answered);
    // Unanswered, the text is read as a plain number: "0.75" gives 0.75, "3" is limited to 1, and
    // text without a number gives 0.
    return answered ? v : unitValue (text.getFloatValue());
}
} // namespace varnel::remotehost
