// processBlock cost per sample with no hosted plug-in, beside a plain copy-through.
#include "BenchHarness.h"
#include "processor/VarnelProcessor.h"

#include <cmath>
#include <cstdio>

namespace
{
/** What a plug-in that only passes its input on costs in the same harness. */
class CopyThrough : public juce::AudioProcessor
{
public:
    CopyThrough()
        : juce::AudioProcessor (BusesProperties()
                                    .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                    .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
    {
    }

    const juce::String getName() const override { return "Copy"; }
    void prepareToPlay (double, int block) override { scratch.setSize (2, block); }
    void releaseResources() override {}

    using juce::AudioProcessor::processBlock;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override
    {
        const auto n = buffer.getNumSamples();

        for (int ch = 0; ch < 2; ++ch)
        {
            scratch.copyFrom (ch, 0, buffer, ch, 0, n);
            buffer.copyFrom (ch, 0, scratch, ch, 0, n);
        }
    }

    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

private:
    juce::AudioBuffer<float> scratch;
};

double perSample (juce::AudioProcessor& processor, int blockSize, const std::function<void()>& beforeEachBlock)
{
    processor.prepareToPlay (48000.0, blockSize);
    juce::AudioBuffer<float> source (2, blockSize), buffer (2, blockSize);

    for (int i = 0; i < blockSize; ++i)
    {
        source.setSample (0, i, std::sin ((float) i * 0.01f));
        source.setSample (1, i, std::cos ((float) i * 0.023f));
    }

    juce::MidiBuffer midi;
    const auto calls = std::max (64, (1 << 20) / blockSize);

    const auto ns = varnel::bench::nanosPerCall (
        [&]
        {
            beforeEachBlock();
            buffer.copyFrom (0, 0, source, 0, 0, blockSize);
            buffer.copyFrom (1, 0, source, 1, 0, blockSize);
            processor.processBlock (buffer, midi);
        },
        calls);

    return ns / blockSize;
}
} // namespace

int main()
{
    const juce::ScopedJuceInitialiser_GUI framework;

    std::printf ("processBlock, no hosted plug-in: ns per sample (ratio to copy-through)\n");
    std::printf ("%8s %12s %14s %8s %14s %8s\n", "block", "copy", "still", "ratio", "gain moving", "ratio");

    for (const int blockSize : { 64, 512, 4096 })
    {
        CopyThrough copy;
        const auto copyNs = perSample (copy, blockSize, [] {});

        VarnelProcessor still;
        const auto stillNs = perSample (still, blockSize, [] {});

        VarnelProcessor moving;
        auto* gain = moving.getValueTreeState().getParameter ("in_side");
        int tick = 0;
        // A new target every block keeps the smoother ramping all the time.
        const auto movingNs = perSample (moving, blockSize, [&]
                                         { gain->setValue ((++tick & 1) ? 0.2f : 0.8f); });

        std::printf ("%8d %12.3f %14.3f %7.2fx %14.3f %7.2fx\n", blockSize, copyNs, stillNs, stillNs / copyNs, movingNs, movingNs / copyNs);
    }

    return 0;
}
