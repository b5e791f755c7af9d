// processBlock with no hosted plug-in, against what any insert is compared with (a plain
// in-place pass-through) and against the least M/S work the job needs, written plainly
// and written by hand in AVX2; with a window open, whose meters the processor then sums;
// and with each parameter ramping.
#include "BenchHarness.h"
#include "GoalTable.h"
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

/** A parameter set that the host moves before every block, so that its smoother always
    ramps: between two values, given as each parameter's own units. */
struct Ramp
{
    const char* name;
    std::vector<const char*> ids;
    float low, high;
};

// Gains stay at or below 0 dB, so that the signal, processed in place, never grows.
const std::vector<Ramp>& ramps()
{
    using namespace varnel::ids;
    static const std::vector<Ramp> all {
        { "ramp-in-mid", { inMid }, -6.0f, 0.0f },
        { "ramp-in-side", { inSide }, -6.0f, 0.0f },
        { "ramp-out-mid", { outMid }, -6.0f, 0.0f },
        { "ramp-out-side", { outSide }, -6.0f, 0.0f },
        { "ramp-all-gains", { inMid, inSide, outMid, outSide }, -6.0f, 0.0f },
        { "ramp-listen", { listen }, 0.0f, 1.0f },
        { "ramp-bypass", { bypass }, 0.0f, 1.0f },
        { "ramp-ms", { ms }, 0.0f, 1.0f },
    };
    return all;
}

/** The host's side of a ramp: a new target for every parameter of it, each block. */
auto moverOf (VarnelProcessor& p, const Ramp& ramp)
{
    std::vector<std::pair<juce::RangedAudioParameter*, std::array<float, 2>>> targets;

    for (const auto* id : ramp.ids)
    {
        auto* param = p.getValueTreeState().getParameter (id);
        targets.push_back ({ param, { param->convertTo0to1 (ramp.low), param->convertTo0to1 (ramp.high) } });
    }

    return [targets, tick = 0]() mutable
    {
        ++tick;

        for (auto& [param, values] : targets)
            param->setValueNotifyingHost (values[(size_t) (tick & 1)]);
    };
}

std::unique_ptr<VarnelProcessor> makeProcessor (int n, bool quieter)
{
    auto p = std::make_unique<VarnelProcessor>();

    // While the M/S mix is between its ends, encoding and decoding in turn can gain
    // up to 3 % a pass; output gains resting at -1 dB keep the switching case's
    // signal, processed in place, from growing without changing what it costs.
    if (quieter)
    {
        for (const auto* id : { varnel::ids::outMid, varnel::ids::outSide })
        {
            auto* param = p->getValueTreeState().getParameter (id);
            param->setValueNotifyingHost (param->convertTo0to1 (-1.0f));
        }
    }

    p->prepareToPlay (48000.0, n);
    return p;
}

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
            v = makeProcessor (n, false);

        for (const auto& r : ramps())
            ramping.push_back (makeProcessor (n, r.name == std::string ("ramp-ms")));

        // An open window: the processor sums the meters' levels every block.
        varnel[3]->getMeters().windowOpened();
    }

    ~Rig() { varnel[3]->getMeters().windowClosed(); }

    std::vector<Case> cases()
    {
        std::vector<Case> c;
        auto* b = buffers.data();

        c.push_back (makeCase ("pass", n, { &b[0] }, [this, b]
                               { pass[0].processBlock (b[0], midi); }));
        c.push_back (makeCase ("ms-fused", n, { &b[1] }, [this, b]
                               { fused.process (b[1]); }));
        c.push_back (makeCase ("ms-avx2", n, { &b[2] }, [this, b]
                               { floor.process (b[2]); }));
        c.push_back (makeCase ("ms-two-pass", n, { &b[3] }, [this, b]
                               { twoPass.process (b[3]); }));
        c.push_back (makeCase ("still", n, { &b[4] }, [this, b]
                               { varnel[0]->processBlock (b[4], midi); }));
        c.push_back (makeCase ("window-open", n, { &b[5] }, [this, b]
                               { varnel[3]->processBlock (b[5], midi); }));

        // Each ramp, and the same host calls alone on an instance that processes
        // nothing: taken off the ramp so that its ratio is processBlock's alone.
        for (size_t i = 0; i < ramps().size(); ++i)
        {
            auto* buffer = &rampBuffers[i];
            auto* p = ramping[i].get();
            buffer->setSize (2, n);
            c.push_back (makeCase (ramps()[i].name, n, { buffer }, moverOf (*p, ramps()[i]), [this, p, buffer]
                                   { p->processBlock (*buffer, midi); }));
            c.push_back (makeCase (std::string ("host-") + ramps()[i].name, n, {}, moverOf (*spare, ramps()[i]), [] {}));
        }

        // Two tracks: the host runs one instance's block, then the other's.
        c.push_back (makeCase ("pass-x2", 2 * n, { &b[6], &b[7] },
                               [this, b]
                               {
                                   pass[1].processBlock (b[6], midi);
                                   pass[2].processBlock (b[7], midi);
                               }));
        c.push_back (makeCase ("ms-avx2-x2", 2 * n, { &b[8], &b[9] },
                               [this, b]
                               {
                                   floor.process (b[8]);
                                   floorOther.process (b[9]);
                               }));
        c.push_back (makeCase ("still-x2", 2 * n, { &b[10], &b[11] },
                               [this, b]
                               {
                                   varnel[1]->processBlock (b[10], midi);
                                   varnel[2]->processBlock (b[11], midi);
                               }));
        return c;
    }

    int n;
    std::array<juce::AudioBuffer<float>, 12> buffers;
    std::array<juce::AudioBuffer<float>, 8> rampBuffers;
    juce::MidiBuffer midi;
    std::array<PassThrough, 3> pass;
    varnel::bench::FusedMs fused;
    varnel::bench::FusedAvx2 floor, floorOther;
    TwoPassMs twoPass;
    std::array<std::unique_ptr<VarnelProcessor>, 4> varnel;
    std::vector<std::unique_ptr<VarnelProcessor>> ramping;
    std::unique_ptr<VarnelProcessor> spare = std::make_unique<VarnelProcessor>();
};

void declareRows (varnel::bench::GoalTable& table)
{
    using varnel::bench::GoalTable;
    table.row ("still / pass");
    table.row ("still / ms-fused");
    table.row ("still / ms-avx2", { { 64, 1.6 }, { 512, 1.3 } });
    table.row ("still / ms-two-pass");
    table.row ("window-open / still", { { GoalTable::everySize, 1.3 } });

    for (const auto& r : ramps())
        table.row (std::string (r.name) + " / still", { { GoalTable::everySize, r.ids.size() > 1 ? 2.0 : 1.5 } });

    table.row ("still-x2 / pass-x2");
    table.row ("still-x2 / ms-avx2-x2");
}

void addRatios (const varnel::bench::Measurement& m, varnel::bench::GoalTable& table, int n)
{
    const auto put = [&] (const std::string& a, const std::string& b, const std::string& lessA = {})
    {
        m.printRatio (a, b, "", lessA);
        table.set (a + " / " + b, n, m.ratio (a, b, lessA).median);
    };

    put ("still", "pass");
    put ("still", "ms-fused");
    put ("still", "ms-avx2");
    put ("still", "ms-two-pass");
    put ("window-open", "still");

    for (const auto& r : ramps())
        put (r.name, "still", std::string ("host-") + r.name);

    put ("still-x2", "pass-x2");
    put ("still-x2", "ms-avx2-x2");
}
} // namespace

int main (int argc, char** argv)
{
    const varnel::bench::PrivateHome home;
    const auto options = varnel::bench::parseOptions (argc, argv);
    const juce::ScopedJuceInitialiser_GUI framework;

    if (const auto status = varnel::bench::runSingleCaseModes<Rig> (options, warmUpSamples))
        return *status;

    std::printf ("processBlock, no plug-in hosted: %d interleaved rounds, medians with their spread over the rounds%s\n",
                 options.rounds, varnel::bench::hasAvx2() ? "" : " (no AVX2 here: ms-avx2 runs the plain loop)");
    auto clean = true;
    varnel::bench::GoalTable table;
    declareRows (table);

    for (const auto blockSize : options.blockSizes)
    {
        Rig rig (blockSize);
        auto cases = rig.cases();
        std::printf ("\nblock %d\n", blockSize);
        clean = varnel::bench::checkNoAllocations (cases, blockSize) && clean;
        const varnel::bench::Measurement m (cases, options.rounds, options.samplesPerRun, warmUpSamples);
        m.printTimes();
        std::printf ("\n");
        addRatios (m, table, blockSize);
    }

    std::printf ("\nWall-time ratios (medians; a ramp less its host calls)\n");
    table.print (options.blockSizes);
    std::printf ("\n%s\n", clean ? "no allocations in any processBlock" : "SOME CASES ALLOCATE IN processBlock");
    return clean ? 0 : 1;
}
