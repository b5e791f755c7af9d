// The cost of hosting through Korrin Varnel: the gain fixture through the processor against
// the same fixture hosted directly, and the time a load takes against creating it directly.
#include "BenchHarness.h"
#include "fixtures/FixturePaths.h"
#include "processor/VarnelProcessor.h"
#include "support/Hosting.h"

#include <cstdio>

namespace
{
juce::PluginDescription gainFixture()
{
    return varnel::test::describeVst3 (varnel::test::fixturePath ("Fixture Gain"));
}

double perSample (juce::AudioProcessor& processor, int blockSize)
{
    juce::AudioBuffer<float> source (2, blockSize), buffer (2, blockSize);

    for (int i = 0; i < blockSize; ++i)
    {
        source.setSample (0, i, std::sin ((float) i * 0.01f));
        source.setSample (1, i, std::cos ((float) i * 0.023f));
    }

    juce::MidiBuffer midi;
    const auto ns = varnel::bench::nanosPerCall (
        [&]
        {
            buffer.copyFrom (0, 0, source, 0, 0, blockSize);
            buffer.copyFrom (1, 0, source, 1, 0, blockSize);
            processor.processBlock (buffer, midi);
        },
        juce::jmax (64, (1 << 19) / blockSize));

    return ns / blockSize;
}

double medianMs (std::vector<double> times)
{
    std::sort (times.begin(), times.end());
    return times[times.size() / 2];
}
} // namespace

int main()
{
    const juce::ScopedJuceInitialiser_GUI framework;
    juce::AudioPluginFormatManager formats;
    formats.addFormat (new juce::VST3PluginFormat());
    const auto description = gainFixture();

    std::printf ("Gain fixture, ns per sample: hosted directly vs through Korrin Varnel (Stereo)\n");
    std::printf ("%8s %12s %12s %8s\n", "block", "direct", "varnel", "ratio");

    for (const int blockSize : { 64, 512, 4096 })
    {
        juce::String error;
        auto direct = formats.createPluginInstance (description, 48000.0, blockSize, error);

        if (direct == nullptr)
        {
            std::printf ("cannot create the fixture: %s\n", error.toRawUTF8());
            return 1;
        }

        direct->prepareToPlay (48000.0, blockSize);
        const auto directNs = perSample (*direct, blockSize);
        direct.reset();

        VarnelProcessor varnel;
        varnel.prepareToPlay (48000.0, blockSize);
        varnel.loadPlugin (description, 0, {}, {}, false);
        varnel::test::pumpUntil ([&]
                                 { return varnel.getNumInstances() == 1; });
        const auto varnelNs = perSample (varnel, blockSize);
        varnel.removePlugin();

        std::printf ("%8d %12.3f %12.3f %7.2fx\n", blockSize, directNs, varnelNs, varnelNs / directNs);
    }

    std::vector<double> directTimes, loadTimes;

    for (int round = 0; round < 9; ++round)
    {
        auto start = juce::Time::getMillisecondCounterHiRes();
        juce::String error;
        auto instance = formats.createPluginInstance (description, 48000.0, 512, error);
        directTimes.push_back (juce::Time::getMillisecondCounterHiRes() - start);
        instance.reset();

        VarnelProcessor varnel;
        varnel.prepareToPlay (48000.0, 512);
        start = juce::Time::getMillisecondCounterHiRes();
        varnel.loadPlugin (description, 0, {}, {}, false);
        varnel::test::pumpUntil ([&]
                                 { return varnel.getNumInstances() == 1; });
        loadTimes.push_back (juce::Time::getMillisecondCounterHiRes() - start);
    }

    const auto directMs = medianMs (directTimes), loadMs = medianMs (loadTimes);
    std::printf ("\nGain fixture, ms to a running instance: created directly %.2f, loadPlugin to Running %.2f (%.2fx)\n",
                 directMs, loadMs, loadMs / directMs);
    return 0;
}
