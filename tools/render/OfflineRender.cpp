#include "OfflineRender.h"

#include "InputSignal.h"
#include "OutputFile.h"

#include <cmath>

namespace varnel::render
{
OfflineRender::OfflineRender (juce::AudioProcessor& p, double rate, int block)
    : plugin (p)
    , sampleRate (rate)
    , blockSize (block)
    , buffer (juce::jmax (2, p.getTotalNumInputChannels(), p.getTotalNumOutputChannels()), block)
{
    plugin.setNonRealtime (true);
    plugin.prepareToPlay (sampleRate, blockSize);
}

OfflineRender::~OfflineRender()
{
    plugin.releaseResources();
}

void OfflineRender::applySettings (const ParameterValues& values)
{
    for (const auto& [parameter, value] : values)
        parameter->setValueNotifyingHost (value);

    // A VST3 processor hears of parameter changes only with audio: one silent block
    // delivers them, and the message loop lets the plug-in report what follows from
    // them (latency). Preparing again starts its smoothing at the new values; what
    // still ramps after a prepare (the listen choice, the M/S switch's delayed
    // decode) settles during 20 ms plus the latency of silence, as if the settings
    // had always been there.
    renderSilence (blockSize);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    plugin.releaseResources();
    plugin.prepareToPlay (sampleRate, blockSize);
    renderSilence ((int) std::ceil (sampleRate * 0.02) + getLatency());
}

void OfflineRender::renderSilence (int numSamples)
{
    for (int done = 0; done < numSamples; done += blockSize)
    {
        juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), buffer.getNumChannels(),
                                        juce::jmin (blockSize, numSamples - done));
        block.clear();
        midi.clear();
        plugin.processBlock (block, midi);

        if (blockCheck)
            blockCheck (0);
    }
}

int OfflineRender::getLatency() const
{
    return juce::jmax (0, plugin.getLatencySamples());
}

OfflineRender::Levels OfflineRender::run (InputSignal& input, OutputFile* output, const std::function<void (double)>& progress)
{
    const auto length = input.getLength();
    const auto latency = (juce::int64) getLatency();
    juce::int64 fed = 0, produced = 0, kept = 0;
    Levels levels;

    // The first `latency` samples out are the plug-in's delay and are dropped; the
    // same number of silent samples after the input flush its last ones out.
    while (kept < length)
    {
        const auto n = (int) juce::jmin ((juce::int64) blockSize, length + latency - fed);
        const auto fromInput = (int) juce::jlimit ((juce::int64) 0, (juce::int64) n, length - fed);

        buffer.clear();

        if (fromInput > 0)
        {
            input.read (buffer, fromInput);
            levels.before.add (buffer.getReadPointer (0), buffer.getReadPointer (1), fromInput);
        }

        juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), n);
        midi.clear();
        plugin.processBlock (block, midi);

        if (blockCheck)
            blockCheck (juce::jmin (fed, length));

        fed += n;

        const auto skip = (int) juce::jlimit ((juce::int64) 0, (juce::int64) n, latency - produced);
        const auto keep = (int) juce::jmin ((juce::int64) (n - skip), length - kept);
        produced += n;

        if (keep > 0)
        {
            levels.after.add (block.getReadPointer (0, skip), block.getReadPointer (1, skip), keep);

            if (output != nullptr)
                output->write (block, skip, keep);

            kept += keep;
        }

        if (progress)
            progress ((double) kept / (double) length);
    }

    return levels;
}
} // namespace varnel::render
