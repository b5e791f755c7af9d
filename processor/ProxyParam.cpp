#include "ProxyParam.h"

#include <cmath>
#include <optional>

namespace
{
juce::String cut (const juce::String& text, int maximumStringLength)
{
    return maximumStringLength <= 0 ? juce::String() : text.substring (0, maximumStringLength);
}

/** Holds the message thread for a host thread, and nothing for the message thread.

    A hosted parameter may answer names and texts only on the message thread (the
    framework's VST3 host does), while the message thread needs the proxy's lock to
    re-point it. Taking the message thread before the proxy's lock keeps one order.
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

template <typename FromTarget, typename Otherwise>
auto ProxyParam::ask (FromTarget&& fromTarget, Otherwise&& otherwise) const
{
    {
        const juce::SpinLock::ScopedLockType sl (lock);

        if (target == nullptr)
            return otherwise();
    }

    const MessageThreadAccess access;
    const juce::SpinLock::ScopedLockType sl (lock);
    return target != nullptr ? fromTarget (*target) : otherwise();
}

ProxyParam::ProxyParam (int bankIndex, int positionIndex)
    : juce::HostedAudioProcessorParameter (1)
    , bank (bankIndex)
    , index (positionIndex)
    , parameterID ((bankIndex == 0 ? "a" : "b") + juce::String (positionIndex + 1).paddedLeft ('0', 3))
{
}

float ProxyParam::getValue() const
{
    const juce::SpinLock::ScopedLockType sl (lock);
    return target != nullptr ? target->getValue() : heldValue;
}

void ProxyParam::setValue (float newValue)
{
    const juce::SpinLock::ScopedLockType sl (lock);

    if (target != nullptr)
        target->setValue (newValue);
    else
        heldValue = newValue;
}

float ProxyParam::getDefaultValue() const
{
    return ask ([] (auto& t)
                { return t.getDefaultValue(); },
                []
                { return 0.0f; });
}

juce::String ProxyParam::fallbackName() const
{
    return (bank == 0 ? "Mid " : "Side ") + juce::String (index + 1);
}

juce::String ProxyParam::getName (int maximumStringLength) const
{
    const auto name = ask ([this] (auto& t)
                           { return prefix + t.getName (1024); },
                           [this]
                           { return rememberedName.isNotEmpty() ? rememberedName : fallbackName(); });
    return cut (name, maximumStringLength);
}

juce::String ProxyParam::getLabel() const
{
    return ask ([] (auto& t)
                { return t.getLabel(); },
                []
                { return juce::String(); });
}

int ProxyParam::getNumSteps() const
{
    return ask ([] (auto& t)
                { return t.getNumSteps(); },
                []
                { return juce::AudioProcessor::getDefaultNumParameterSteps(); });
}

bool ProxyParam::isDiscrete() const
{
    return ask ([] (auto& t)
                { return t.isDiscrete(); },
                []
                { return false; });
}

bool ProxyParam::isBoolean() const
{
    return ask ([] (auto& t)
                { return t.isBoolean(); },
                []
                { return false; });
}

juce::String ProxyParam::getText (float normalisedValue, int maximumStringLength) const
{
    return ask ([&] (auto& t)
                { return t.getText (normalisedValue, maximumStringLength); },
                [&]
                { return juce::String (normalisedValue, 2); });
}

float ProxyParam::getValueForText (const juce::String& text) const
{
    // Hosts take the answer as a normalised value, whatever the text or the target says.
    const auto value = ask ([&] (auto& t)
                            { return t.getValueForText (text); },
                            [&]
                            { return text.getFloatValue(); });
    return std::isfinite (value) ? juce::jlimit (0.0f, 1.0f, value) : 0.0f;
}

juce::StringArray ProxyParam::getAllValueStrings() const
{
    return ask ([] (auto& t)
                { return t.getAllValueStrings(); },
                []
                { return juce::StringArray(); });
}

void ProxyParam::setTarget (juce::AudioProcessorParameter* newTarget, const juce::String& newPrefix)
{
    const juce::SpinLock::ScopedLockType sl (lock);
    target = newTarget;
    prefix = newPrefix;
}

bool ProxyParam::hasTarget() const
{
    const juce::SpinLock::ScopedLockType sl (lock);
    return target != nullptr;
}

void ProxyParam::setRememberedName (const juce::String& name)
{
    const juce::SpinLock::ScopedLockType sl (lock);
    rememberedName = name;
}

juce::String ProxyParam::getRememberedName() const
{
    const juce::SpinLock::ScopedLockType sl (lock);
    return rememberedName;
}

void ProxyParam::refreshListing()
{
    const juce::SpinLock::ScopedLockType sl (lock);
    listed.store (target != nullptr || rememberedName.isNotEmpty());
}

//==============================================================================
juce::String ListMarker::getName (int maximumStringLength) const
{
    return cut ("(slot names)", maximumStringLength);
}
