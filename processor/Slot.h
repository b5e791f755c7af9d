#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace varnel
{
/** One hosted instance with what the audio path needs beside it. */
struct Slot
{
    std::unique_ptr<juce::AudioPluginInstance> instance;
    juce::AudioBuffer<float> buffer;
    int mainInputs = 0;
    int mainOutputs = 0;

    void reset()
    {
        instance.reset();
        buffer.setSize (0, 0);
        mainInputs = mainOutputs = 0;
    }
};
} // namespace varnel
