/*
 * Answers a host's calls on one parameter from a hosted plug-in's parameter, or from remembered
 * data while none is attached. Values and texts reach the target inside a TargetUse, which holds
 * off its removal; names, steps and the default come from copies kept under infoLock. setTarget
 * fills those copies first and swaps the pointer last. Each call into the target sits in a try
 * block, so an exception from it ends in a fallback here and does not reach the host.
 */
#include "ProxyParam.h"
#include "threads/ThreadChecks.h"

#include <cmath>
#include <optional>
#include <thread>

namespace varnel
{
namespace
{
// JUCE's substring accepts an end past the text, so a short name comes back whole; "Slot 12" cut
// to 4 gives "Slot".
juce::String cut (const juce::String& text, int maximumStringLength)
{
    return maximumStringLength <= 0 ? juce::String() : text.substring (0, maximumStringLength);
}
} // namespace

//==============================================================================
ProxyParam::ProxyParam (int bankIndex, int positionIndex)
    : juce::HostedAudioProcessorParameter (1)
    , bank (bankIndex)
    , index (positionIndex)
    , parameterID ((bankIndex == 0 ? "a" : "b") + juce::String (positionIndex + 1).paddedLeft ('0', 3))
{
}

// The use is taken before the test, so the target tested is the one called and stays alive for the
// call. A throw falls through to the remembered value.
float ProxyParam::getValue() const
{
    const TargetUse use (target);

    // A hosted plug-in's failure stays here: the host reads what an unmapped proxy reads.
    try
    {
        if (use)
            return use->getValue();
    }
    catch (...)
    {
    }

    return rememberedValue.load (std::memory_order_relaxed);
}

// An unmapped write returns before the counter and the link, leaving the remembered value as it
// was. A write the target ignores still reaches the link, with hasMoved false.
void ProxyParam::setValue (float newValue)
{
    auto hasMoved = false;

    try
    {
        {
            const TargetUse use (target);

            if (! use)
                return;

            // Two readings of the target are compared, not the old reading and newValue, since a
            // stepped target may round what it is given and end where it began.
            const auto before = use->getValue();
            use->setValue (newValue);
            hasMoved = varnel::DualLink::moved (before, use->getValue());
        }

        // Relaxed order is enough for a plain tally: the increment is atomic and publishes no
        // other data.
        if (hasMoved && edits != nullptr)
            edits->fetch_add (1, std::memory_order_relaxed);

        // Outside the use: the link reaches the instances through its own.
        if (link != nullptr)
            link->proxySet (targetSlot(), targetIndex(), newValue, hasMoved);
    }
    catch (...)
    {
    }
}

void ProxyParam::forwardTargetValue()
{
    float value = 0.0f;

    try
    {
        const TargetUse use (target);

        if (! use)
            return;

        value = use->getValue();
    }
    catch (...)
    {
        // Leaving here keeps the 0.0 that value starts with from being announced as if the target
        // had moved there.
        return;
    }

    // The use has ended by now. A listener that changed the target from inside it would wait for
    // this same call to finish.
    sendValueChangedMessageToListeners (value);
}

// While a target is being cleared, the copied info may go before the pointer; both then give 0.0,
// so the host sees no odd value in between.
float ProxyParam::getDefaultValue() const
{
    const juce::SpinLock::ScopedLockType sl (infoLock);
    return hasTarget() ? info.defaultValue : 0.0f;
}

// Numbers run on across the banks: with 128 proxies in each, bank 1, index 0 becomes "Slot 129".
juce::String ProxyParam::placeholderName() const
{
    // The slot's number as the window's slot map shows it: hosts that never rename
    // keep this title for good, also once the proxy is mapped.
    return "Slot " + juce::String (slotNumber());
}

// A mapped proxy shows its title, an unmapped one its remembered name, and the placeholder only
// when that is empty. The text is copied under the lock and cut after it, which keeps the spin
// lock short.
juce::String ProxyParam::getName (int maximumStringLength) const
{
    juce::String name;

    {
        const juce::SpinLock::ScopedLockType sl (infoLock);
        name = hasTarget() ? title : (rememberedName.isNotEmpty() ? rememberedName : placeholderName());
    }

    return cut (name, maximumStringLength);
}

juce::String ProxyParam::getLabel() const
{
    const juce::SpinLock::ScopedLockType sl (infoLock);
    return hasTarget() ? info.label : juce::String();
}

int ProxyParam::getNumSteps() const
{
    const juce::SpinLock::ScopedLockType sl (infoLock);
    return hasTarget() ? info.numSteps : juce::AudioProcessor::getDefaultNumParameterSteps();
}

bool ProxyParam::isDiscrete() const
{
    const juce::SpinLock::ScopedLockType sl (infoLock);
    return hasTarget() && info.discrete;
}

bool ProxyParam::isBoolean() const
{
    const juce::SpinLock::ScopedLockType sl (infoLock);
    return hasTarget() && info.boolean;
}

juce::StringArray ProxyParam::getAllValueStrings() const
{
    const juce::SpinLock::ScopedLockType sl (infoLock);
    return hasTarget() ? info.valueStrings : juce::StringArray();
}

// A format name other than exactly "LV2" gets the stricter choice, the message thread.
ProxyParam::TextThreads ProxyParam::textThreadsOf (const juce::AudioPluginInstance& instance)
{
    return instance.getPluginDescription().pluginFormatName == "LV2" ? TextThreads::any : TextThreads::messageOnly;
}

// An empty result means either no target or a target that threw; getText treats both alike.
std::optional<juce::String> ProxyParam::targetText (float normalisedValue, int maximumStringLength) const
{
    const TargetUse use (target);

    // A hosted plug-in's failure stays here; the host gets a plain number.
    try
    {
        if (use)
            return use->getText (normalisedValue, maximumStringLength);
    }
    catch (...)
    {
    }

    return std::nullopt;
}

// When the target cannot convert the text, its current value is the answer, so the host is not led
// to move the parameter.
std::optional<float> ProxyParam::targetValueForText (const juce::String& text) const
{
    const TargetUse use (target);

    try
    {
        if (use)
            return use->getValueForText (text);
    }
    catch (...)
    {
        // Only a call through a non-null use can throw into this handler, so use needs no second
        // test. Reading the value can throw as well, hence the inner try.
        try
        {
            return use->getValue();
        }
        catch (...)
        {
        }
    }

    return std::nullopt;
}

juce::String ProxyParam::getText (float normalisedValue, int maximumStringLength) const
{
    VARNEL_CHECK_NOT_AUDIO_THREAD();
    std::optional<juce::String> text;

    // The message-thread call wraps one optional in another: the outer is empty when no answer
    // came in time, the inner when the target gave none. value_or merges the two, and 0.5 then
    // reads "0.50".
    if (! hasTarget())
        text = std::nullopt;
    else if (textsOnMessageThread.load())
        text = messageThread.call<std::optional<juce::String>> ([this, normalisedValue, maximumStringLength]
                                                                { return targetText (normalisedValue, maximumStringLength); })
                   .value_or (std::nullopt);
    else
        text = targetText (normalisedValue, maximumStringLength);

    return text.has_value() ? *text : cut (juce::String (normalisedValue, 2), maximumStringLength);
}

float ProxyParam::getValueForText (const juce::String& text) const
{
    VARNEL_CHECK_NOT_AUDIO_THREAD();
    std::optional<float> fromTarget;

    if (! hasTarget())
        fromTarget = std::nullopt;
    else if (textsOnMessageThread.load())
        fromTarget = messageThread.call<std::optional<float>> ([this, text]
                                                               { return targetValueForText (text); })
                         .value_or (std::nullopt);
    else
        fromTarget = targetValueForText (text);

    // Without a target's answer the text's leading number counts: "0.3" gives 0.3, "40 Hz" is
    // limited to 1.0, and plain words give 0. The finite test is needed because NaN passes through
    // jlimit unchanged; infinity also becomes 0.
    const auto value = fromTarget.value_or (text.getFloatValue());

    // Hosts take the answer as a normalised value, whatever the text or the target says.
    return std::isfinite (value) ? juce::jlimit (0.0f, 1.0f, value) : 0.0f;
}

//==============================================================================
ProxyParam::TargetInfo ProxyParam::readInfo (juce::AudioProcessorParameter& param)
{
    // Starts from the defaults, so if the target throws part-way, the answers already read are
    // kept and the rest stay at their defaults.
    TargetInfo result;

    try
    {
        result.name = param.getName (1024);
        result.label = param.getLabel();
        result.valueStrings = param.getAllValueStrings();
        result.numSteps = param.getNumSteps();
        result.discrete = param.isDiscrete();
        result.boolean = param.isBoolean();
        result.defaultValue = param.getDefaultValue();
    }
    catch (...)
    {
    }

    return result;
}

void ProxyParam::setTarget (juce::AudioProcessorParameter* newTarget, int slot, int hostedIndex, const juce::String& newTitle,
                            TextThreads texts)
{
    VARNEL_CHECK_MESSAGE_THREAD();
    // Read before infoLock is taken: this calls into the plug-in, and host threads would spin for
    // as long as it took.
    const auto newInfo = newTarget != nullptr ? readInfo (*newTarget) : TargetInfo();

    {
        const juce::SpinLock::ScopedLockType sl (infoLock);
        info = newInfo;
        title = newTarget != nullptr ? newTitle : juce::String();
    }

    slotOfTarget.store (newTarget != nullptr ? slot : -1, std::memory_order_relaxed);
    indexOfTarget.store (newTarget != nullptr ? hostedIndex : -1, std::memory_order_relaxed);
    textsOnMessageThread.store (texts == TextThreads::messageOnly);
    // A host thread may still be inside the previous target; it is never long.
    target.reset (newTarget);
}

void ProxyParam::refreshTargetInfo (const juce::String& newTitle)
{
    VARNEL_CHECK_MESSAGE_THREAD();
    // A bare peek is enough because setTarget also belongs to the message thread, so the target
    // cannot be cleared during this call. Without a target the title is left alone.
    if (auto* current = target.peek())
    {
        const auto newInfo = readInfo (*current);
        const juce::SpinLock::ScopedLockType sl (infoLock);
        info = newInfo;
        title = newTitle;
    }
}

void ProxyParam::setRememberedName (const juce::String& name)
{
    const juce::SpinLock::ScopedLockType sl (infoLock);
    rememberedName = name;
}

// Keeps the value getValue falls back to within 0 to 1: 1.7 is stored as 1.0, NaN as 0.
void ProxyParam::setRememberedValue (float value) noexcept
{
    rememberedValue.store (std::isfinite (value) ? juce::jlimit (0.0f, 1.0f, value) : 0.0f);
}

juce::String ProxyParam::getRememberedName() const
{
    const juce::SpinLock::ScopedLockType sl (infoLock);
    return rememberedName;
}

// Changing the target or the remembered name does not alter the listing by itself; isListed keeps
// its old answer until this runs.
void ProxyParam::refreshListing()
{
    const juce::SpinLock::ScopedLockType sl (infoLock);
    listed.store (hasTarget() || rememberedName.isNotEmpty());
}

//==============================================================================
juce::String ListMarker::getName (int maximumStringLength) const
{
    return cut ("(slot names)", maximumStringLength);
}
} // namespace varnel
