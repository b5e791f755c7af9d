#include "ProxyParam.h"

namespace
{
juce::String cut (const juce::String& text, int maximumStringLength)
{
    return maximumStringLength <= 0 ? juce::String() : text.substring (0, maximumStringLength);
}
} // namespace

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
    const juce::SpinLock::ScopedLockType sl (lock);
    return target != nullptr ? target->getDefaultValue() : 0.0f;
}

juce::String ProxyParam::fallbackName() const
{
    return (bank == 0 ? "Mid " : "Side ") + juce::String (index + 1);
}

juce::String ProxyParam::getName (int maximumStringLength) const
{
    juce::String name;

    {
        const juce::SpinLock::ScopedLockType sl (lock);

        if (target != nullptr)
            name = prefix + target->getName (1024);
        else if (rememberedName.isNotEmpty())
            name = rememberedName;
    }

    return cut (name.isNotEmpty() ? name : fallbackName(), maximumStringLength);
}

juce::String ProxyParam::getLabel() const
{
    const juce::SpinLock::ScopedLockType sl (lock);
    return target != nullptr ? target->getLabel() : juce::String();
}

int ProxyParam::getNumSteps() const
{
    const juce::SpinLock::ScopedLockType sl (lock);
    return target != nullptr ? target->getNumSteps() : juce::AudioProcessor::getDefaultNumParameterSteps();
}

bool ProxyParam::isDiscrete() const
{
    const juce::SpinLock::ScopedLockType sl (lock);
    return target != nullptr && target->isDiscrete();
}

bool ProxyParam::isBoolean() const
{
    const juce::SpinLock::ScopedLockType sl (lock);
    return target != nullptr && target->isBoolean();
}

juce::String ProxyParam::getText (float normalisedValue, int maximumStringLength) const
{
    const juce::SpinLock::ScopedLockType sl (lock);
    return target != nullptr ? target->getText (normalisedValue, maximumStringLength) : juce::String (normalisedValue, 2);
}

float ProxyParam::getValueForText (const juce::String& text) const
{
    const juce::SpinLock::ScopedLockType sl (lock);
    return target != nullptr ? target->getValueForText (text) : text.getFloatValue();
}

juce::StringArray ProxyParam::getAllValueStrings() const
{
    const juce::SpinLock::ScopedLockType sl (lock);
    return target != nullptr ? target->getAllValueStrings() : juce::StringArray();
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
