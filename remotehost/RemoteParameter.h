#pragma once

#include "remote/Messages.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

namespace varnel::remotehost
{
class RemotePluginInstance;

/** A mirror of one of the hosted plug-in's parameters. Values go through the shared
    memory (any thread, the audio thread included: stores only) and reach the plug-in at
    its next block; texts are calls with a timeout. */
class RemoteParameter final : public juce::HostedAudioProcessorParameter
{
public:
    RemoteParameter (RemotePluginInstance& owner, int index, const remote::ParameterInfo& info);

    float getValue() const override { return value.load (std::memory_order_relaxed); }
    void setValue (float newValue) override;
    float getDefaultValue() const override { return defaultValue; }
    juce::String getName (int maximumStringLength) const override { return name.substring (0, maximumStringLength); }
    juce::String getLabel() const override { return label; }
    int getNumSteps() const override { return numSteps > 0 ? numSteps : juce::AudioProcessor::getDefaultNumParameterSteps(); }
    bool isDiscrete() const override { return (flags & remote::ParameterInfo::discrete) != 0; }
    bool isBoolean() const override { return (flags & remote::ParameterInfo::boolean) != 0; }
    bool isOrientationInverted() const override { return (flags & remote::ParameterInfo::orientationInverted) != 0; }
    bool isAutomatable() const override { return (flags & remote::ParameterInfo::automatable) != 0; }
    bool isMetaParameter() const override { return (flags & remote::ParameterInfo::meta) != 0; }
    Category getCategory() const override { return category; }
    juce::StringArray getAllValueStrings() const override { return valueStrings; }
    juce::String getText (float normalisedValue, int maximumStringLength) const override;
    float getValueForText (const juce::String& text) const override;
    juce::String getParameterID() const override { return id; }

    /** A value the hosted plug-in set, or one a restore left: listeners hear of it on the calling thread. */
    void receive (float newValue);

private:
    RemotePluginInstance& owner;
    const int index;
    const juce::String id, name, label;
    const float defaultValue;
    const int numSteps;
    const std::uint32_t flags;
    const Category category;
    const juce::StringArray valueStrings;
    std::atomic<float> value;
};
} // namespace varnel::remotehost
