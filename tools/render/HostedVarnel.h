#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace varnel::render
{
/** Korrin Varnel loaded from its VST3 bundle through the framework's VST3 host,
    the way a DAW loads it; owns the format so the module outlives the instance.
*/
class HostedVarnel
{
public:
    HostedVarnel (const juce::File& bundle, double sampleRate, int blockSize);

    juce::AudioPluginInstance& plugin() noexcept { return *instance; }
    const juce::PluginDescription& description() const noexcept { return chosen; }

private:
    // Declared first so that it goes last, after the instance.
    juce::VST3PluginFormat format;
    juce::PluginDescription chosen;
    std::unique_ptr<juce::AudioPluginInstance> instance;

    JUCE_DECLARE_NON_COPYABLE (HostedVarnel)
};
} // namespace varnel::render
