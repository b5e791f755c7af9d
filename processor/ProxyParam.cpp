#include "ProxyParam.h"

#include <cmath>
#include <optional>
#include <thread>

namespace
{
juce::String cut (const juce::String& text, int maximumStringLength)
{
    return maximumStringLength <= 0 ? juce::String() : text.substring (0, maximumStringLength);
}

/** Holds the message thread for a host thread, and nothing for the message thread.

    A hosted parameter may answer value texts only on the message thread (the
    framework's VST3 host does), while the message thread waits for callers inside a
    target before it lets the target go. Taking the message thread first keeps one order.
*/
class MessageThreadAccess
{
public:
    MessageThreadAccess()
    {
        if (auto* mm = juce::MessageManager::getInstanceWithoutCreating())
            if (! mm->currentThreadHasLockedMessageManager())
                lock.emplace();
    }

private:
    std::optional<juce::MessageManagerLock> lock;
};
} // namespace

//==============================================================================
ProxyParam::TargetUse::TargetUse (const ProxyParam& p) noexcept
    : proxy (p)
{
    // Counted before the pointer is read: whoever clears it then sees this caller.
    proxy.callersInside.fetch_add (1);
    param = proxy.target.load();
}

ProxyParam::TargetUse::~TargetUse()
{
    proxy.callersInside.fetch_sub (1);
}

//==============================================================================
ProxyParam::ProxyParam (int bankIndex, int positionIndex)
    : juce::HostedAudioProcessorParameter (1)
    , bank (bankIndex)
    , index (positionIndex)
    , parameterID ((bankIndex == 0 ? "a" : "b") + juce::String (positionIndex + 1).paddedLeft ('0', 3))
{
}

float ProxyParam::getValue() const
{
    const TargetUse use (*this);
    return use.get() != nullptr ? use.get()->getValue() : rememberedValue.load (std::memory_order_relaxed);
}

void ProxyParam::setValue (float newValue)
{
    auto hasMoved = false;

    {
        const TargetUse use (*this);
        auto* current = use.get();

        if (current == nullptr)
            return;

        const auto before = current->getValue();
        current->setValue (newValue);
        hasMoved = varnel::DualLink::moved (before, current->getValue());
    }

    // Outside the use: the link reaches the instances through its own.
    if (link != nullptr)
        link->proxySet (targetSlot(), targetIndex(), newValue, hasMoved);
}

void ProxyParam::forwardTargetValue()
{
    float value = 0.0f;

    {
        const TargetUse use (*this);

        if (use.get() == nullptr)
            return;

        value = use.get()->getValue();
    }

    sendValueChangedMessageToListeners (value);
}

float ProxyParam::getDefaultValue() const
{
    const juce::SpinLock::ScopedLockType sl (infoLock);
    return hasTarget() ? info.defaultValue : 0.0f;
}

juce::String ProxyParam::placeholderName() const
{
    // The slot's number as the window's slot map shows it: hosts that never rename
    // keep this title for good, also once the proxy is mapped.
    return "Slot " + juce::String (slotNumber());
}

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

juce::String ProxyParam::getText (float normalisedValue, int maximumStringLength) const
{
    if (hasTarget())
    {
        const MessageThreadAccess access;
        const TargetUse use (*this);

        if (use.get() != nullptr)
        {
            // A hosted plug-in's failure stays here; the host gets a plain number.
            try
            {
                return use.get()->getText (normalisedValue, maximumStringLength);
            }
            catch (...)
            {
            }
        }
    }

    return cut (juce::String (normalisedValue, 2), maximumStringLength);
}

float ProxyParam::getValueForText (const juce::String& text) const
{
    auto value = text.getFloatValue();

    if (hasTarget())
    {
        const MessageThreadAccess access;
        const TargetUse use (*this);

        if (use.get() != nullptr)
        {
            try
            {
                value = use.get()->getValueForText (text);
            }
            catch (...)
            {
                value = use.get()->getValue();
            }
        }
    }

    // Hosts take the answer as a normalised value, whatever the text or the target says.
    return std::isfinite (value) ? juce::jlimit (0.0f, 1.0f, value) : 0.0f;
}

//==============================================================================
ProxyParam::TargetInfo ProxyParam::readInfo (juce::AudioProcessorParameter& param)
{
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

void ProxyParam::setTarget (juce::AudioProcessorParameter* newTarget, int slot, int hostedIndex, const juce::String& newTitle)
{
    const auto newInfo = newTarget != nullptr ? readInfo (*newTarget) : TargetInfo();

    {
        const juce::SpinLock::ScopedLockType sl (infoLock);
        info = newInfo;
        title = newTarget != nullptr ? newTitle : juce::String();
    }

    slotOfTarget.store (newTarget != nullptr ? slot : -1, std::memory_order_relaxed);
    indexOfTarget.store (newTarget != nullptr ? hostedIndex : -1, std::memory_order_relaxed);
    target.store (newTarget);

    // A host thread may still be inside the previous target; it is never long.
    for (int spins = 0; callersInside.load() != 0; ++spins)
        if (spins > 64)
            std::this_thread::yield();
}

void ProxyParam::refreshTargetInfo (const juce::String& newTitle)
{
    if (auto* current = target.load())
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

void ProxyParam::setRememberedValue (float value) noexcept
{
    rememberedValue.store (std::isfinite (value) ? juce::jlimit (0.0f, 1.0f, value) : 0.0f);
}

juce::String ProxyParam::getRememberedName() const
{
    const juce::SpinLock::ScopedLockType sl (infoLock);
    return rememberedName;
}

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
