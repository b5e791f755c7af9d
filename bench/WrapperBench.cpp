// The framework's VST3 wrapper around a plug-in with many parameters against one with few:
// the built Korrin Varnel (nothing hosted), Fixture Many and Fixture Stereo, each loaded
// from its bundle by the framework's VST3 host. Callgrind tells the wrapper's own part
// from the plug-in's processBlock (bench/wrapper-ratios.sh); the timed run is interleaved.
#include "BenchHarness.h"
#include "fixtures/FixturePaths.h"
#include "support/Hosting.h"

#include <array>
#include <cstdio>
#include <memory>

namespace
{
using varnel::bench::Case;
using varnel::bench::makeCase;

constexpr double rate = 48000.0;
// A whole number of blocks at each default size: 2048 blocks of 32 samples, 16 of 4096.
constexpr int warmUpSamples = 1 << 16;

struct Hosted
{
    const char* name;
    juce::File bundle;
};

// The order here is the index into Rig's instances and buffers, and the names are the ones main
// passes to printRatio, so a change must be made in all these places.
std::array<Hosted, 3> hostedBundles()
{
    return { Hosted { "wrapper-stereo", varnel::test::fixturePath ("Fixture Stereo") },
             Hosted { "wrapper-many", varnel::test::fixturePath ("Fixture Many") },
             Hosted { "wrapper-varnel", juce::File (VARNEL_VST3_BUNDLE) } };
}

/** Each bundle's instance, prepared for one block size, with its own buffer. */
struct Rig
{
    // Leaves the program with status 1 if a bundle does not load, so cases() never meets a null
    // instance.
    explicit Rig (int blockSize)
    {
        formats.addFormat (new juce::VST3PluginFormat());
        const auto bundles = hostedBundles();

        for (size_t i = 0; i < bundles.size(); ++i)
        {
            juce::String error;
            instances[i] = formats.createPluginInstance (varnel::test::describeVst3 (bundles[i].bundle), rate, blockSize, error);

            if (instances[i] == nullptr)
            {
                std::printf ("%s did not load: %s\n", bundles[i].bundle.getFullPathName().toRawUTF8(), error.toRawUTF8());
                std::exit (1);
            }

            // The bus layout has to be settled before prepareToPlay, which sets the plug-in up for
            // it.
            instances[i]->enableAllBuses();
            instances[i]->prepareToPlay (rate, blockSize);
            buffers[i].setSize (2, blockSize);
        }

        // Reserves the event memory now, so that adding a few events need not allocate during a
        // timed call.
        midi.ensureSize (2048);
    }

    // The cases hold plain pointers into this Rig, so it must stay in place and outlive them. The
    // names point to string literals and remain valid after the local array is gone.
    std::vector<Case> cases()
    {
        std::vector<Case> result;
        const auto bundles = hostedBundles();

        for (size_t i = 0; i < bundles.size(); ++i)
        {
            auto* instance = instances[i].get();
            auto* buffer = &buffers[i];
            auto* events = &midi;
            result.push_back (makeCase (bundles[i].name, buffer->getNumSamples(), { buffer }, [=]
                                        { instance->processBlock (*buffer, *events); }));
        }

        return result;
    }

    // Declared before the instances and therefore destroyed after them.
    juce::AudioPluginFormatManager formats;
    std::array<std::unique_ptr<juce::AudioPluginInstance>, 3> instances;
    std::array<juce::AudioBuffer<float>, 3> buffers;
    // Shared by the three cases, which must therefore not run at the same time.
    juce::MidiBuffer midi;
};
} // namespace

int main (int argc, char** argv)
{
    const varnel::bench::PrivateHome home;
    auto options = varnel::bench::parseOptions (argc, argv);
    const juce::ScopedJuceInitialiser_GUI framework;

    // Tests whether a status came back, not its value, so a status of 0 also ends the program
    // here.
    if (const auto status = varnel::bench::runSingleCaseModes<Rig> (options, warmUpSamples))
        return *status;

    // Only this exact list gains 32, where a cost per call is spread over the fewest samples; a
    // request for 64 alone stays as it is.
    if (options.blockSizes == std::vector<int> { 64, 512, 4096 })
        options.blockSizes = { 32, 64, 512, 4096 };

    std::printf ("Whole process calls through the framework's VST3 host: %d interleaved rounds, medians\n"
                 "(the wrapper's own instructions: bench/wrapper-ratios.sh).\n",
                 options.rounds);

    for (const auto blockSize : options.blockSizes)
    {
        // An instance is prepared for one block size, so each size loads the bundles afresh. The
        // rig comes before the cases and the measurement that use it, and so is destroyed last.
        Rig rig (blockSize);
        auto cases = rig.cases();
        std::printf ("\nblock %d\n", blockSize);
        const varnel::bench::Measurement m (cases, options.rounds, options.samplesPerRun, warmUpSamples);
        m.printTimes();
        m.printRatio ("wrapper-varnel", "wrapper-stereo");
        m.printRatio ("wrapper-many", "wrapper-stereo");
    }

    return 0;
}
