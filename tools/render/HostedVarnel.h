#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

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

    /** Gives Korrin Varnel a state block of its own, as a host restores a project: as
        the component's state in a VST3 preset, which the component reads as it is.
        Throws RenderError when the instance takes no preset.
    */
    void restoreState (const juce::MemoryBlock& varnelState);

    /** Korrin Varnel's own state block as it saves it now, read as a document;
        nullptr when it gives none.
    */
    std::unique_ptr<juce::XmlElement> savedState();

    /** How many times Korrin Varnel has told the host of a change (a parameter's
        value, its parameter list, its latency) since it was loaded. */
    int notifications() const noexcept { return heard.count.load(); }

private:
    // Korrin Varnel tells of values from its own message thread, of the rest through
    // the framework's host on this one.
    struct Heard : juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override { ++count; }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override { ++count; }

        std::atomic<int> count { 0 };
    };

    // The framework's VST3 host wraps states in an XML document of base-64 texts, which
    // costs many times the block's size each way; a preset carries the block itself.
    template <typename Call>
    bool withVst3Client (Call&& call);

    juce::String classId;
    // Declared first so that it goes last, after the instance.
    juce::VST3PluginFormat format;
    juce::PluginDescription chosen;
    // Before the instance, which holds it.
    Heard heard;
    std::unique_ptr<juce::AudioPluginInstance> instance;

    JUCE_DECLARE_NON_COPYABLE (HostedVarnel)
};
} // namespace varnel::render
