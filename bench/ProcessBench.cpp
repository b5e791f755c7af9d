// processBlock with no hosted plug-in, against what any insert is compared with (a plain
// in-place pass-through) and against the least M/S work the job needs, written plainly;
// and with a window open, whose meters the processor then sums.
#include "BenchHarness.h"
#include "processor/DelayLine.h"
#include "processor/ParameterLayout.h"
#include "processor/VarnelProcessor.h"
#include "support/StereoEffect.h"

#include <cstdio>
#include <memory>

using namespace varnel;

namespace
{
using varnel::bench::Case;
using varnel::bench::makeCase;

// Beyond one whole M/S ring, so that "still" is the state a resting processor reaches.
constexpr int warmUpSamples = varnel::DelayLine::size + 65536;

/** An insert that reads every sample and writes it back where it was: the least any
    plug-in on the track costs. The gain is read at run time so the pass stays a pass. */
class PassThrough : public varnel::test::StereoEffect
{
public:
    const juce::String getName() const override { return "Pass"; }

    using juce::AudioProcessor::processBlock;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override
    {
        const auto g = unity;

        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        {
            auto* d = buffer.getWritePointer (ch);

            for (int i = 0; i < buffer.getNumSamples(); ++i)
                d[i] *= g;
        }
    }

    static inline volatile float unity = 1.0f;
};

/** The least M/S work around a hosted call, with nothing hosted: the encoding must
    reach memory before the call and the decoding starts after it. */
struct TwoPassMs
{
    varnel::bench::MatrixGains k = varnel::bench::MatrixGains::fromDefaults();

    void process (juce::AudioBuffer<float>& buffer) const noexcept
    {
        varnel::bench::encode (buffer, k);
        varnel::bench::handOver (buffer.getArrayOfWritePointers(), buffer.getNumSamples());
        varnel::bench::decode (buffer, k);
    }
};

/** Everything one block size needs, alive for as long as its cases run. */
struct Rig
{
    explicit Rig (int blockSize)
        : n (blockSize)
    {
        for (auto& b : buffers)
            b.setSize (2, n);

        for (auto& p : pass)
            p.prepareToPlay (48000.0, n);

        for (auto& v : varnel)
            v = std::make_unique<VarnelProcessor>();

        // While the M/S mix is between its ends, encoding and decoding in turn can gain
        // up to 3 % a pass; output gains resting at -1 dB keep the switching case's
        // signal, processed in place, from growing without changing what it costs.
        for (const auto* id : { varnel::ids::outMid, varnel::ids::outSide })
        {
            auto* p = varnel[2]->getValueTreeState().getParameter (id);
            p->setValueNotifyingHost (p->convertTo0to1 (-1.0f));
        }

        for (auto& v : varnel)
            v->prepareToPlay (48000.0, n);

        // An open window: the processor sums the meters' levels every block.
        varnel[6]->getMeters().windowOpened();
    }

    ~Rig() { varnel[6]->getMeters().windowClosed(); }

    std::vector<Case> cases()
    {
        std::vector<Case> c;
        auto* b = buffers.data();

        c.push_back (makeCase ("pass", n, { &b[0] }, [this, b]
                               { pass[0].processBlock (b[0], midi); }));
        c.push_back (makeCase ("ms-fused", n, { &b[1] }, [this, b]
                               { fused.process (b[1]); }));
        c.push_back (makeCase ("ms-two-pass", n, { &b[2] }, [this, b]
                               { twoPass.process (b[2]); }));
        c.push_back (makeCase ("still", n, { &b[3] }, [this, b]
                               { varnel[0]->processBlock (b[3], midi); }));
        c.push_back (makeCase ("window-open", n, { &b[6] }, [this, b]
                               { varnel[6]->processBlock (b[6], midi); }));

        // A new target every block keeps a smoother ramping. Both gain targets are at or
        // below 0 dB so that the signal, processed in place, never grows.
        auto* gain = varnel[1]->getValueTreeState().getParameter (varnel::ids::inSide);
        const auto low = gain->convertTo0to1 (-6.0f), high = gain->convertTo0to1 (0.0f);
        auto moveGain = [low, high, tick = 0] (juce::AudioProcessorParameter* p) mutable
        { p->setValueNotifyingHost ((++tick & 1) != 0 ? low : high); };
        auto switchMs = [tick = 0] (juce::AudioProcessorParameter* p) mutable
        { p->setValueNotifyingHost ((++tick & 1) != 0 ? 0.0f : 1.0f); };

        c.push_back (makeCase (
            "gain-moving", n, { &b[4] }, [gain, moveGain]() mutable
            { moveGain (gain); },
            [this, b]
            { varnel[1]->processBlock (b[4], midi); }));

        auto* ms = varnel[2]->getValueTreeState().getParameter (varnel::ids::ms);
        c.push_back (makeCase (
            "ms-switching", n, { &b[5] }, [ms, switchMs]() mutable
            { switchMs (ms); },
            [this, b]
            { varnel[2]->processBlock (b[5], midi); }));

        // The same host calls alone, on an instance that processes nothing: taken off the
        // two ramps above so that their ratios are processBlock's alone.
        auto* spareGain = varnel[3]->getValueTreeState().getParameter (varnel::ids::inSide);
        auto* spareMs = varnel[3]->getValueTreeState().getParameter (varnel::ids::ms);
        c.push_back (makeCase (
            "host-gain-calls", n, {}, [spareGain, moveGain]() mutable
            { moveGain (spareGain); },
            [] {}));
        c.push_back (makeCase (
            "host-ms-calls", n, {}, [spareMs, switchMs]() mutable
            { switchMs (spareMs); },
            [] {}));

        // Two tracks: the host runs one instance's block, then the other's.
        c.push_back (makeCase ("pass-x2", 2 * n, { &b[7], &b[8] },
                               [this, b]
                               {
                                   pass[1].processBlock (b[7], midi);
                                   pass[2].processBlock (b[8], midi);
                               }));
        c.push_back (makeCase ("ms-fused-x2", 2 * n, { &b[9], &b[10] },
                               [this, b]
                               {
                                   fused.process (b[9]);
                                   fusedOther.process (b[10]);
                               }));
        c.push_back (makeCase ("still-x2", 2 * n, { &b[11], &b[12] },
                               [this, b]
                               {
                                   varnel[4]->processBlock (b[11], midi);
                                   varnel[5]->processBlock (b[12], midi);
                               }));
        return c;
    }

    int n;
    std::array<juce::AudioBuffer<float>, 13> buffers;
    juce::MidiBuffer midi;
    std::array<PassThrough, 3> pass;
    varnel::bench::FusedMs fused, fusedOther;
    TwoPassMs twoPass;
    std::array<std::unique_ptr<VarnelProcessor>, 7> varnel;
};
} // namespace

int main (int argc, char** argv)
{
    const varnel::bench::PrivateHome home;
    const auto options = varnel::bench::parseOptions (argc, argv);
    const juce::ScopedJuceInitialiser_GUI framework;

    if (const auto status = varnel::bench::runSingleCaseModes<Rig> (options, warmUpSamples))
        return *status;

    std::printf ("processBlock, no plug-in hosted: %d interleaved rounds, medians with their spread over the rounds\n",
                 options.rounds);
    auto clean = true;

    for (const auto blockSize : options.blockSizes)
    {
        Rig rig (blockSize);
        auto cases = rig.cases();
        std::printf ("\nblock %d\n", blockSize);
        clean = varnel::bench::checkNoAllocations (cases, blockSize) && clean;
        const varnel::bench::Measurement m (cases, options.rounds, options.samplesPerRun, warmUpSamples);
        m.printTimes();
        std::printf ("\n");
        m.printRatio ("still", "pass");
        m.printRatio ("still", "ms-fused", "goal <= 1.5x (instructions)");
        m.printRatio ("still", "ms-two-pass");
        m.printRatio ("window-open", "still");
        m.printRatio ("gain-moving", "still", "goal <= 1.3x", "host-gain-calls");
        m.printRatio ("ms-switching", "still", "goal <= 1.3x", "host-ms-calls");
        m.printRatio ("still-x2", "pass-x2");
        m.printRatio ("still-x2", "ms-fused-x2", "goal <= 2x");
    }

    std::printf ("\n%s\n", clean ? "no allocations in any processBlock" : "SOME CASES ALLOCATE IN processBlock");
    return clean ? 0 : 1;
}
