// Many tracks of Korrin Varnel (nothing hosted) through the built VST3, as a DAW runs
// them: 1, 8, 32 and 128 instances, each with its own buffer, one block of each in turn
// per period on one thread. Time per instance, timed interleaved, and resident memory
// per instance after prepareToPlay and a few blocks.
#include "BenchHarness.h"
#include "support/Hosting.h"

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

namespace
{
using varnel::bench::Case;

constexpr double rate = 48000.0;
constexpr int warmUpSamples = 1 << 16;
constexpr int counts[] = { 1, 8, 32, 128 };
constexpr double goal = 1.15;

double residentMiB()
{
    std::ifstream status ("/proc/self/status");
    std::string line;

    while (std::getline (status, line))
        if (line.rfind ("VmRSS:", 0) == 0)
            return std::stod (line.substr (6)) / 1024.0;

    return 0.0;
}

struct Track
{
    std::unique_ptr<juce::AudioPluginInstance> instance;
    juce::AudioBuffer<float> buffer;
};

const char* verdict (double ratio)
{
    return ratio <= goal ? "met" : "MISSED";
}

/** Makes the tracks, a count at a time, and prints the resident memory per instance;
    false when the VST3 does not load. */
bool makeTracksAndMeasureMemory (std::vector<Track>& tracks, juce::MidiBuffer& midi)
{
    juce::AudioPluginFormatManager formats;
    formats.addFormat (new juce::VST3PluginFormat());
    const auto description = varnel::test::describeVst3 (juce::File (VARNEL_VST3_BUNDLE));

    // Each instance made, prepared and run a few blocks, as a track that played.
    std::printf ("Korrin Varnel through the built VST3, nothing hosted.\n\nResident memory, MiB per instance:\n");
    const auto before = residentMiB();
    auto last = before;
    auto made = 0, previousCount = 0;
    double first = 0.0;

    for (const auto count : counts)
    {
        for (; made < count; ++made)
        {
            juce::String error;
            auto& t = tracks[(size_t) made];
            t.instance = formats.createPluginInstance (description, rate, 512, error);

            if (t.instance == nullptr)
            {
                std::printf ("the VST3 did not load: %s\n", error.toRawUTF8());
                return false;
            }

            t.instance->enableAllBuses();
            t.instance->prepareToPlay (rate, 512);
            t.buffer.setSize (2, 512);

            for (int i = 0; i < 8; ++i)
                t.instance->processBlock (t.buffer, midi);
        }

        const auto now = residentMiB();
        const auto added = (now - last) / (double) (count - previousCount);
        last = now;
        previousCount = count;
        const auto average = (now - before) / (double) count;

        if (count == counts[0])
            first = average;

        std::printf ("  %4d instances: %7.1f MiB in all, %6.2f MiB per instance (%.2fx one), %6.2f MiB each since the last row\n", count,
                     now - before, average, average / first, added);

        if (count == counts[3])
            std::printf ("  per instance at 128 against one: %.2fx   goal <= %.2fx (flat): %s\n", average / first, goal, verdict (average / first));
    }

    return true;
}

/** Every count of tracks, one block of each track in turn, timed interleaved. */
void timeBlockSize (std::vector<Track>& tracks, juce::MidiBuffer& midi, int blockSize, const varnel::bench::Options& options)
{
    for (auto& t : tracks)
    {
        t.instance->releaseResources();
        t.instance->prepareToPlay (rate, blockSize);
        t.buffer.setSize (2, blockSize);
    }

    std::vector<Case> cases;

    for (const auto count : counts)
    {
        std::vector<juce::AudioBuffer<float>*> buffers;

        for (int i = 0; i < count; ++i)
            buffers.push_back (&tracks[(size_t) i].buffer);

        auto* all = &tracks;
        auto* events = &midi;
        cases.push_back (varnel::bench::makeCase (std::to_string (count) + " instances", blockSize * count, buffers, [all, events, count]
                                                  {
                                                      for (int i = 0; i < count; ++i)
                                                      {
                                                          auto& t = (*all)[(size_t) i];
                                                          t.instance->processBlock (t.buffer, *events);
                                                      } }));
    }

    // The least the tracks' buffers cost: a plain fused M/S loop over the same buffers.
    for (const auto count : { counts[0], counts[3] })
    {
        std::vector<juce::AudioBuffer<float>*> buffers;

        for (int i = 0; i < count; ++i)
            buffers.push_back (&tracks[(size_t) i].buffer);

        cases.push_back (varnel::bench::makeCase ("floor " + std::to_string (count), blockSize * count, buffers, [buffers]
                                                  {
                                                      const varnel::bench::FusedMs fused;

                                                      for (auto* b : buffers)
                                                          fused.process (*b); }));
    }

    std::printf ("\nblock %d\n", blockSize);
    const varnel::bench::Measurement m (cases, options.rounds, options.samplesPerRun, warmUpSamples);
    m.printTimes();
    const auto ratio = m.ratio ("128 instances", "1 instances").median;
    m.printRatio ("8 instances", "1 instances");
    m.printRatio ("32 instances", "1 instances");
    m.printRatio ("128 instances", "1 instances", ratio <= goal ? "goal <= 1.15x: met" : "goal <= 1.15x: MISSED");
    m.printRatio ("floor 128", "floor 1", "(the buffers alone)");
}
} // namespace

int main (int argc, char** argv)
{
    const varnel::bench::PrivateHome home;
    auto options = varnel::bench::parseOptions (argc, argv);
    const juce::ScopedJuceInitialiser_GUI framework;

    if (options.blockSizes == std::vector<int> { 64, 512, 4096 })
        options.blockSizes = { 32, 64, 512, 4096 };

    if (options.rounds == 201)
        options.rounds = 51;

    std::vector<Track> tracks ((size_t) counts[3]);
    juce::MidiBuffer midi;

    if (! makeTracksAndMeasureMemory (tracks, midi))
        return 1;

    std::printf ("\nTime per instance: %d interleaved rounds, medians\n", options.rounds);

    for (const auto blockSize : options.blockSizes)
        timeBlockSize (tracks, midi, blockSize, options);

    return 0;
}
