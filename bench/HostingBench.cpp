// The cost of hosting through Korrin Varnel: the fixtures through the processor against
// the same fixtures hosted directly through the framework's VST3 host, timed interleaved.
#include "BenchHarness.h"
#include "fixtures/FixturePaths.h"
#include "processor/DelayLine.h"
#include "InHostsProcess.h"
#include "processor/VarnelProcessor.h"
#include "support/Hosting.h"

#include <malloc.h>

#include <cstdio>
#include <memory>

using namespace varnel;

namespace
{
using varnel::bench::Case;
using varnel::bench::makeCase;

// Beyond one whole M/S ring, as in the processing benchmark.
constexpr int warmUpSamples = varnel::DelayLine::size + 65536;
constexpr double rate = 48000.0;

juce::PluginDescription describe (const char* fixture)
{
    return varnel::test::describeVst3 (varnel::test::fixturePath (fixture));
}

/** Everything one block size needs, alive for as long as its cases run. */
struct Rig
{
    // Direct instances and processors get the same rate and block size, so a ratio compares
    // hosting alone. Any failure here ends the program.
    explicit Rig (int blockSize)
        : n (blockSize)
    {
        formats.addFormat (new juce::VST3PluginFormat());
        const auto gain = describe ("Fixture Gain"), mono = describe ("Fixture Mono");

        // One buffer per case, numbered as in cases(), so no case works on another's output.
        for (auto& b : buffers)
            b.setSize (2, n);

        for (auto& g : gains)
            g = createDirect (gain, 2);

        for (auto& m : monos)
            m = createDirect (mono, 1);

        // The third hosts as the first does, with a window open whose meters it sums.
        for (int i = 0; i < 3; ++i)
        {
            // Index 1 is the dual mono processor: it loads the mono fixture and is ready at two
            // instances. Indexes 0 and 2 use mode 0, the gain fixture and one instance, which is
            // why the wait below compares with mode + 1.
            const auto mode = i == 1 ? 1 : 0;
            auto& v = varnel[(size_t) i];
            v = std::make_unique<VarnelProcessor> (varnel::bench::inHostsProcess());
            v->prepareToPlay (rate, n);
            v->loadPlugin (mode == 0 ? gain : mono, varnel::modeFromIndex (mode), {}, {}, false);

            // The load is not complete when loadPlugin returns, so messages are pumped until the
            // instances are there. Timing earlier would measure a processor without its plug-in.
            if (! varnel::test::pumpUntil ([&]
                                           { return v->getNumInstances() == mode + 1; }))
                fail ("Korrin Varnel did not load the fixture: " + v->getStatusText());
        }

        varnel[2]->getMeters().windowOpened();

        // Views of one channel each, made once: what a host hands a mono plug-in.
        for (size_t i = 0; i < 2; ++i)
        {
            // The views point into the samples of buffers 3 and 4 and hold no copy. Those buffers
            // must not be resized from here on, and refilling them also refills what the mono
            // instances read.
            monoChannels[i] = buffers[3].getWritePointer ((int) i);
            monoViews[i] = std::make_unique<juce::AudioBuffer<float>> (&monoChannels[i], 1, n);
            msMonoChannels[i] = buffers[4].getWritePointer ((int) i);
            msMonoViews[i] = std::make_unique<juce::AudioBuffer<float>> (&msMonoChannels[i], 1, n);
        }
    }

    ~Rig()
    {
        // Pairs with windowOpened in the constructor and has to come before the processors are
        // released.
        varnel[2]->getMeters().windowClosed();

        for (auto& v : varnel)
            v.reset();
    }

    // Does not return, and callers rely on that: createDirect uses its instance right after the
    // null check.
    static void fail (const juce::String& why)
    {
        std::printf ("%s\n", why.toRawUTF8());
        std::exit (1);
    }

    std::unique_ptr<juce::AudioPluginInstance> createDirect (const juce::PluginDescription& d, int channels)
    {
        juce::String error;
        auto instance = formats.createPluginInstance (d, rate, n, error);

        if (instance == nullptr)
            fail ("cannot create " + d.name + ": " + error);

        // The cases hand over buffers of exactly this many channels, so a fixture with another
        // layout is refused before it is prepared.
        if (instance->getTotalNumInputChannels() != channels || instance->getTotalNumOutputChannels() != channels)
            fail (d.name + " does not have " + juce::String (channels) + " channels in and out");

        instance->prepareToPlay (rate, n);
        return instance;
    }

    // The cases capture this rig and pointers to its buffers, so the rig must stay in place and
    // outlive them. Their names are keys: the ratios in main, the allocation check and --callgrind
    // look cases up by them.
    std::vector<Case> cases()
    {
        std::vector<Case> c;
        auto* b = buffers.data();

        c.push_back (makeCase ("direct", n, { &b[0] }, [this, b]
                               { gains[0]->processBlock (b[0], midi); }));
        // The direct plug-in with the matrix before and after it, so that the processor can also
        // be compared with a host side that does this work.
        c.push_back (makeCase ("ms-direct", n, { &b[1] },
                               [this, b]
                               {
                                   varnel::bench::encode (b[1], k);
                                   gains[1]->processBlock (b[1], midi);
                                   varnel::bench::decode (b[1], k);
                               }));
        c.push_back (makeCase ("varnel", n, { &b[2] }, [this, b]
                               { varnel[0]->processBlock (b[2], midi); }));
        c.push_back (makeCase ("varnel-window", n, { &b[6] }, [this, b]
                               { varnel[2]->processBlock (b[6], midi); }));

        // Two mono instances, one per channel. The case still lists the whole buffer, so that both
        // channels are refilled and checked for finite values.
        c.push_back (makeCase ("dual-direct", n, { &b[3] },
                               [this]
                               {
                                   monos[0]->processBlock (*monoViews[0], midi);
                                   monos[1]->processBlock (*monoViews[1], midi);
                               }));
        c.push_back (makeCase ("dual-ms-direct", n, { &b[4] },
                               [this, b]
                               {
                                   varnel::bench::encode (b[4], k);
                                   monos[2]->processBlock (*msMonoViews[0], midi);
                                   monos[3]->processBlock (*msMonoViews[1], midi);
                                   varnel::bench::decode (b[4], k);
                               }));
        c.push_back (makeCase ("dual-varnel", n, { &b[5] }, [this, b]
                               { varnel[1]->processBlock (b[5], midi); }));
        return c;
    }

    int n;
    // Declared ahead of the instances and views, and therefore destroyed after them; the views
    // need the buffers for as long as they exist.
    juce::AudioPluginFormatManager formats;
    std::array<juce::AudioBuffer<float>, 7> buffers;
    juce::MidiBuffer midi;
    varnel::bench::MatrixGains k = varnel::bench::MatrixGains::fromDefaults();
    std::array<std::unique_ptr<juce::AudioPluginInstance>, 2> gains;
    std::array<std::unique_ptr<juce::AudioPluginInstance>, 4> monos;
    std::array<std::unique_ptr<VarnelProcessor>, 3> varnel;
    std::array<float*, 2> monoChannels {}, msMonoChannels {};
    std::array<std::unique_ptr<juce::AudioBuffer<float>>, 2> monoViews, msMonoViews;
};

/** The framework's VST3 host allocates in some processBlock calls of its own; what
    matters here is that hosting through the processor adds none. */
bool allocatesNoMoreThanDirect (std::vector<Case>& cases, int blockSize)
{
    // At least 8 blocks, otherwise about 8192 samples: 256 blocks of 32, but 8 blocks of 4096.
    const auto blocks = std::max (8, 8192 / blockSize);
    const auto counts = varnel::bench::countAllocations (cases, blocks);
    // The counts come back in the order of the cases, so an index into one fits the other.
    const auto at = [&] (const std::string& name)
    {
        for (size_t i = 0; i < cases.size(); ++i)
            if (cases[i].name == name)
                return counts[i];

        return std::size_t {};
    };

    std::printf ("  allocations in %d blocks: direct %zu, varnel %zu, varnel-window %zu, dual-direct %zu, dual-varnel %zu\n",
                 blocks, at ("direct"), at ("varnel"), at ("varnel-window"), at ("dual-direct"), at ("dual-varnel"));
    // The window case is held to the plain direct count, as it hosts the same gain fixture. The
    // two M/S cases take no part in the verdict.
    return at ("varnel") <= at ("direct") && at ("varnel-window") <= at ("direct") && at ("dual-varnel") <= at ("dual-direct");
}

double median (std::vector<double> values)
{
    std::sort (values.begin(), values.end());
    return values[values.size() / 2];
}

/** Time to a running instance, created directly against loaded through the processor,
    and what constructing a further processor costs while one exists. */
void timeLoading()
{
    juce::AudioPluginFormatManager formats;
    formats.addFormat (new juce::VST3PluginFormat());
    const auto description = describe ("Fixture Gain");
    // Not used again, just kept alive, so that the processors constructed in the loop are all
    // further ones and none pays for being the first.
    const auto first = std::make_unique<VarnelProcessor> (varnel::bench::inHostsProcess());
    std::vector<double> directTimes, loadTimes, constructTimes, constructBytes;

    for (int round = 0; round < 9; ++round)
    {
        auto start = juce::Time::getMillisecondCounterHiRes();
        juce::String error;
        auto instance = formats.createPluginInstance (description, rate, 512, error);
        directTimes.push_back (juce::Time::getMillisecondCounterHiRes() - start);
        // Released before the memory reading below, so that freeing it cannot lower the
        // difference.
        instance.reset();

        const auto before = mallinfo2().uordblks;
        start = juce::Time::getMillisecondCounterHiRes();
        auto varnel = std::make_unique<VarnelProcessor> (varnel::bench::inHostsProcess());
        constructTimes.push_back (juce::Time::getMillisecondCounterHiRes() - start);
        // Both readings are unsigned; converting them before subtracting keeps a drop in memory
        // from wrapping round to a huge number.
        constructBytes.push_back ((double) mallinfo2().uordblks - (double) before);

        varnel->prepareToPlay (rate, 512);
        // The clock starts after prepareToPlay and runs until the instance is counted, so it
        // includes the time spent pumping messages.
        start = juce::Time::getMillisecondCounterHiRes();
        varnel->loadPlugin (description, varnel::Mode::stereo, {}, {}, false);
        varnel::test::pumpUntil ([&]
                                 { return varnel->getNumInstances() == 1; });
        loadTimes.push_back (juce::Time::getMillisecondCounterHiRes() - start);
    }

    const auto directMs = median (directTimes), loadMs = median (loadTimes);
    std::printf ("\nGain fixture, ms to a running instance (median of 9): created directly %.2f, loadPlugin to running %.2f (%.2fx)\n",
                 directMs, loadMs, loadMs / directMs);
    std::printf ("Constructing a further Korrin Varnel (median of 9): %.1f ms, %.2f MiB held (the processor's own buffers included)\n",
                 median (constructTimes), median (constructBytes) / (1024.0 * 1024.0));
}
} // namespace

int main (int argc, char** argv)
{
    // Comes first so that the framework starts with the private folders already in the
    // environment, and is destroyed last, after the framework has shut down.
    const varnel::bench::PrivateHome home;
    const auto options = varnel::bench::parseOptions (argc, argv);
    const juce::ScopedJuceInitialiser_GUI framework;

    // Tests whether there is a status at all, not its value: a successful single-case run answers
    // 0 and still returns here.
    if (const auto status = varnel::bench::runSingleCaseModes<Rig> (options, warmUpSamples))
        return *status;

    std::printf ("Fixtures hosted through Korrin Varnel against the same hosted directly: %d interleaved rounds,\n"
                 "medians with their spread over the rounds. Stereo: Fixture Gain; Dual mono: two Fixture Mono.\n",
                 options.rounds);
    auto clean = true;

    for (const auto blockSize : options.blockSizes)
    {
        // Rig, cases and measurement depend on each other in this order, and all go before the
        // next block size is set up.
        Rig rig (blockSize);
        auto cases = rig.cases();
        std::printf ("\nblock %d\n", blockSize);
        // The call stands left of the && so that it runs at every block size, even after an
        // earlier one has failed.
        clean = allocatesNoMoreThanDirect (cases, blockSize) && clean;
        // The constructor does the whole timed run; the calls after it just print.
        const varnel::bench::Measurement m (cases, options.rounds, options.samplesPerRun, warmUpSamples);
        m.printTimes();
        std::printf ("\n");
        // The goals here are text for the reader. The exit status depends on the allocation check
        // alone.
        m.printRatio ("varnel", "direct", "goal <= 1.2x");
        m.printRatio ("varnel", "ms-direct");
        m.printRatio ("varnel-window", "varnel");
        m.printRatio ("dual-varnel", "dual-direct", "goal <= 1.15x (instructions)");
        m.printRatio ("dual-varnel", "dual-ms-direct");
    }

    timeLoading();
    std::printf ("\n%s\n", clean ? "hosting through Korrin Varnel adds no allocations to processBlock"
                                 : "HOSTING THROUGH KORRIN VARNEL ALLOCATES IN processBlock");
    return clean ? 0 : 1;
}
