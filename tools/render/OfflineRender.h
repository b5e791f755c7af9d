#pragma once

#include "MidSideLevels.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <utility>
#include <vector>

namespace varnel::render
{
class InputSignal;
class OutputFile;

/** Runs a plug-in over a whole signal offline, as a DAW bounces a track: prepared once
    with the rate and block size, fed in blocks, its latency compensated.
*/
class OfflineRender
{
public:
    OfflineRender (juce::AudioProcessor& plugin, double sampleRate, int blockSize);
    ~OfflineRender();

    using ParameterValues = std::vector<std::pair<juce::AudioProcessorParameter*, float>>;

    /** Sets normalised values so that they hold from the first rendered sample. Call once. */
    void applySettings (const ParameterValues& values);

    int getLatency() const;
    int getBlockSize() const noexcept { return blockSize; }

    /** Called after every block with where in the input that block began (0 for the
        silence before the render); it may throw to end the render there. */
    void setBlockCheck (std::function<void (juce::int64)> check) { blockCheck = std::move (check); }

    /** Feeds the plug-in silence, in blocks of the block size, and drops what comes out. */
    void renderSilence (int numSamples);

    struct Levels
    {
        MidSideLevels before, after;
    };

    /** Renders the input into the output (if any); the output has the input's length
        and lines up with it. progress gets the fraction done after every block.
    */
    Levels run (InputSignal& input, OutputFile* output, const std::function<void (double)>& progress);

private:
    juce::AudioProcessor& plugin;
    double sampleRate;
    int blockSize;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
    std::function<void (juce::int64)> blockCheck;

    JUCE_DECLARE_NON_COPYABLE (OfflineRender)
};
} // namespace varnel::render
