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

    /** Gives Korrin Varnel a state block of its own, as a host restores a project. */
    void restoreState (const juce::MemoryBlock& varnelState);

    /** Korrin Varnel's own state block as it saves it now, read as a document;
        nullptr when it gives none.
    */
    std::unique_ptr<juce::XmlElement> savedState();

private:
    // Declared first so that it goes last, after the instance.
    juce::VST3PluginFormat format;
    juce::PluginDescription chosen;
    std::unique_ptr<juce::AudioPluginInstance> instance;

    JUCE_DECLARE_NON_COPYABLE (HostedVarnel)
};
} // namespace varnel::render
