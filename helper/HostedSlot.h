#pragma once

#include "helper/SharedPlayHead.h"
#include "remote/Messages.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <vector>

namespace varnel::helper
{
/** A value a hosted plug-in gave, as the shared memory carries it: finite, in 0..1. */
float finiteValue (float v) noexcept;

/** One hosted instance and its cell of the shared memory: the values both ways, its
    gestures and latency reported to the plug-in's side, the transport as its play head,
    and what the audio thread processes it with. */
struct HostedSlot : private juce::AudioProcessorParameter::Listener,
                    private juce::AudioProcessorListener
{
    HostedSlot (std::unique_ptr<juce::AudioPluginInstance> created, remote::InstanceBlock& block);
    ~HostedSlot() override;

    /** Audio thread: the values the plug-in's side set since the last block. As in
        process, a hosted plug-in hears of them with its next block. */
    void applyChanges() noexcept;

    void publishLatency() noexcept;

    std::unique_ptr<juce::AudioPluginInstance> instance;
    remote::InstanceBlock& cell;
    SharedPlayHead playHead { cell.transport };
    std::vector<juce::AudioProcessorParameter*> parameters;

    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
    int inputs = 0, outputs = 0, maxBlock = 0;
    bool prepared = false;

private:
    // Changes the hosted plug-in makes, from any of its threads.
    void parameterValueChanged (int index, float value) override;
    void parameterGestureChanged (int index, bool starting) override;
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override;

    JUCE_DECLARE_NON_COPYABLE (HostedSlot)
};
} // namespace varnel::helper
