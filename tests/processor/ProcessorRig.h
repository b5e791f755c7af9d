#pragma once

#include "processor/VarnelProcessor.h"
#include "support/Hosting.h"
#include "support/ProcessMode.h"

#include <cmath>

namespace varnel::test
{
/** Two sines of different pitch, so Mid and Side both carry something. */
inline juce::AudioBuffer<float> makeStereoSignal (int numSamples, double sampleRate = 48000.0)
{
    juce::AudioBuffer<float> buffer (2, numSamples);

    for (int i = 0; i < numSamples; ++i)
    {
        const auto t = (double) i / sampleRate;
        buffer.setSample (0, i, (float) (0.5 * std::sin (juce::MathConstants<double>::twoPi * 441.0 * t)));
        buffer.setSample (1, i, (float) (0.3 * std::sin (juce::MathConstants<double>::twoPi * 1234.0 * t + 0.3)));
    }

    return buffer;
}

inline juce::AudioBuffer<float> makeConstant (int numSamples, float left, float right)
{
    juce::AudioBuffer<float> buffer (2, numSamples);
    juce::FloatVectorOperations::fill (buffer.getWritePointer (0), left, numSamples);
    juce::FloatVectorOperations::fill (buffer.getWritePointer (1), right, numSamples);
    return buffer;
}

/** Runs the message loop until a load has finished, one way or the other. */
inline bool waitForLoad (VarnelProcessor& p, int timeoutMs = 20000)
{
    return pumpUntil ([&]
                      { return p.getLoadState() != VarnelProcessor::LoadState::loading; },
                      timeoutMs);
}

/** Starts a load as the editor does and waits for it to finish. */
inline bool loadAndWait (VarnelProcessor& p, const juce::PluginDescription& d, varnel::Mode mode,
                         const juce::MemoryBlock& s0 = {}, const juce::MemoryBlock& s1 = {})
{
    p.loadPlugin (d, mode, s0, s1, false);
    return waitForLoad (p);
}

/** A processor with helpers to set parameters in their own units and render audio. It
    runs what it hosts in the process the tests run in, unless its hooks say. */
struct ProcessorRig
{
    explicit ProcessorRig (varnel::StartupHooks hooks = processHooks(), varnel::MillisecondClock clock = {})
        : processor (std::make_unique<VarnelProcessor> (std::move (hooks), std::move (clock)))
    {
    }

    std::unique_ptr<VarnelProcessor> processor;

    juce::RangedAudioParameter& param (const char* id) const
    {
        return *processor->getValueTreeState().getParameter (id);
    }

    void set (const char* id, float plainValue) const
    {
        auto& p = param (id);
        p.setValueNotifyingHost (p.convertTo0to1 (plainValue));
    }

    void prepare (double sampleRate = 48000.0, int blockSize = 512) const
    {
        processor->prepareToPlay (sampleRate, blockSize);
    }

    /** Renders a copy of input in host blocks of the given size. */
    juce::AudioBuffer<float> run (const juce::AudioBuffer<float>& input, int hostBlock = 512) const
    {
        juce::AudioBuffer<float> output (input);
        juce::MidiBuffer midi;

        for (int p = 0; p < output.getNumSamples(); p += hostBlock)
        {
            const auto n = juce::jmin (hostBlock, output.getNumSamples() - p);
            juce::AudioBuffer<float> view (output.getArrayOfWritePointers(), output.getNumChannels(), p, n);
            processor->processBlock (view, midi);
        }

        return output;
    }
};
} // namespace varnel::test
