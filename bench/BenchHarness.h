#pragma once

#include "References.h"
#include "support/AllocationCounter.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
// Without valgrind's header the single-case mode still runs; only callgrind needs it.
#define CALLGRIND_START_INSTRUMENTATION
#define CALLGRIND_STOP_INSTRUMENTATION
#define CALLGRIND_ZERO_STATS
#define CALLGRIND_TOGGLE_COLLECT
#endif

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

/** What the benchmarks share: interleaved timing, ratios with their spread, the
    allocation check and the single-case mode that callgrind counts.

    A case is one host block of work, run in place on buffers that belong to the case.
    Its host part (parameter changes a host sends between blocks) is timed with it but
    kept out of the allocation check and out of callgrind's count, which see only the
    processBlock calls.
*/
namespace varnel::bench
{
struct Case
{
    std::string name;
    int samplesPerBlock = 0;                   // every instance's samples of one block
    std::function<void()> refill;              // fresh input, between timed runs
    std::function<bool()> finite;              // whether the buffers still hold a finite signal
    std::function<void (int)> run;             // that many blocks, as timed
    std::function<std::size_t (int)> allocate; // that many blocks, allocations in processBlock
    std::function<void (int)> count;           // that many blocks, callgrind collecting processBlock only
};

/** A test signal on every channel of a buffer, the same for every case. */
inline void fillSignal (juce::AudioBuffer<float>& buffer)
{
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (ch, i, 0.5f * std::sin ((float) i * (0.01f + 0.013f * (float) ch)));
}

/** A case from a host step and a process step, both called once per block. */
template <typename Host, typename Process>
Case makeCase (std::string name, int samplesPerBlock, std::vector<juce::AudioBuffer<float>*> buffers, Host host, Process process)
{
    Case c;
    c.name = std::move (name);
    c.samplesPerBlock = samplesPerBlock;
    c.refill = [buffers]
    {
        for (auto* b : buffers)
            fillSignal (*b);
    };
    c.finite = [buffers]
    {
        for (auto* b : buffers)
            for (int ch = 0; ch < b->getNumChannels(); ++ch)
                for (int i = 0; i < b->getNumSamples(); ++i)
                    if (! std::isfinite (b->getSample (ch, i)))
                        return false;

        return true;
    };
    c.run = [host, process] (int blocks) mutable
    {
        for (int i = 0; i < blocks; ++i)
        {
            host();
            process();
        }
    };
    c.allocate = [host, process] (int blocks) mutable
    {
        std::size_t total = 0;

        for (int i = 0; i < blocks; ++i)
        {
            host();
            varnel::test::AllocationCounter::start();
            process();
            total += varnel::test::AllocationCounter::stop();
        }

        return total;
    };
    c.count = [host, process] (int blocks) mutable
    {
        for (int i = 0; i < blocks; ++i)
        {
            host();
            CALLGRIND_TOGGLE_COLLECT;
            process();
            CALLGRIND_TOGGLE_COLLECT;
        }
    };
    return c;
}

/** A case with nothing for the host to do between blocks. */
template <typename Process>
Case makeCase (std::string name, int samplesPerBlock, std::vector<juce::AudioBuffer<float>*> buffers, Process process)
{
    return makeCase (
        std::move (name), samplesPerBlock, std::move (buffers), [] {}, process);
}

struct Spread
{
    double median = 0, lowQuartile = 0, highQuartile = 0, lowest = 0, highest = 0;
};

inline Spread spreadOf (std::vector<double> values)
{
    std::sort (values.begin(), values.end());
    const auto at = [&] (double q)
    { return values[(size_t) std::lround (q * (double) (values.size() - 1))]; };
    return { at (0.5), at (0.25), at (0.75), values.front(), values.back() };
}

struct Options
{
    int rounds = 201;
    int samplesPerRun = 1 << 18;
    std::vector<int> blockSizes { 32, 64, 512, 4096 };
    std::string countCase; // set: only this case, for callgrind
    int countBlocks = 200;
    bool list = false;
};

inline Options parseOptions (int argc, char** argv)
{
    Options o;

    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        const auto next = [&]
        { return i + 1 < argc ? std::string (argv[++i]) : std::string(); };

        if (arg == "--rounds")
            o.rounds = std::max (3, std::atoi (next().c_str()));
        else if (arg == "--block")
            o.blockSizes = { std::max (1, std::atoi (next().c_str())) };
        else if (arg == "--callgrind")
            o.countCase = next();
        else if (arg == "--blocks")
            o.countBlocks = std::max (1, std::atoi (next().c_str()));
        else if (arg == "--list")
            o.list = true;
        else
        {
            std::printf ("usage: %s [--rounds N] [--block B] [--list] [--callgrind CASE [--blocks N]]\n", argv[0]);
            std::exit (2);
        }
    }

    return o;
}

/** Keeps the benchmark away from the user's own plug-in folders, configuration and
    cache: HOME and the XDG folders point at a fresh temporary folder for the run. */
class PrivateHome
{
public:
    PrivateHome()
    {
        char pattern[] = "/tmp/varnel-bench-XXXXXX";

        if (auto* made = mkdtemp (pattern))
            folder = made;

        setenv ("HOME", folder.c_str(), 1);
        setenv ("XDG_CONFIG_HOME", (folder + "/.config").c_str(), 1);
        setenv ("XDG_CACHE_HOME", (folder + "/.cache").c_str(), 1);
        setenv ("XDG_DATA_HOME", (folder + "/.local/share").c_str(), 1);
        // A bench load from the caller's environment would change what is measured.
        unsetenv ("VARNEL_BENCH_HOSTED");
        unsetenv ("VARNEL_BENCH_MODE");
        unsetenv ("VARNEL_BENCH_MS");
        unsetenv ("VARNEL_BENCH_LISTEN");
    }

    ~PrivateHome()
    {
        if (! folder.empty())
            juce::File (folder).deleteRecursively();
    }

private:
    std::string folder;
};

/** Nanoseconds per sample of every case in every round. Each round runs every case
    once, in an order that turns with the round, so that the sides of a ratio are
    always timed close together. */
class Measurement
{
public:
    Measurement (std::vector<Case>& casesToRun, int rounds, int samplesPerRun, int warmUpSamples)
        : cases (casesToRun)
        , times (cases.size())
    {
        // As the plug-in wrappers do around every block.
        const juce::ScopedNoDenormals noDenormals;

        for (auto& c : cases)
        {
            c.refill();
            c.run (std::max (1, warmUpSamples / c.samplesPerBlock));
        }

        const auto n = (int) cases.size();

        for (int r = 0; r < rounds; ++r)
        {
            for (int j = 0; j < n; ++j)
            {
                const auto turned = (j + r) % n;
                const auto index = (size_t) ((r & 1) != 0 ? n - 1 - turned : turned);
                auto& c = cases[index];
                const auto blocks = std::max (1, samplesPerRun / c.samplesPerBlock);
                c.refill();
                const auto start = std::chrono::steady_clock::now();
                c.run (blocks);
                const auto end = std::chrono::steady_clock::now();

                // Blocks run in place; a signal that ran away would measure something else.
                if (! c.finite() && std::find (grewUnbounded.begin(), grewUnbounded.end(), c.name) == grewUnbounded.end())
                    grewUnbounded.push_back (c.name);
                times[index].push_back (std::chrono::duration<double, std::nano> (end - start).count() / ((double) blocks * c.samplesPerBlock));
            }
        }
    }

    size_t indexOf (const std::string& name) const
    {
        for (size_t i = 0; i < cases.size(); ++i)
            if (cases[i].name == name)
                return i;

        std::printf ("no case named %s\n", name.c_str());
        std::exit (2);
    }

    Spread perSample (const std::string& name) const { return spreadOf (times[indexOf (name)]); }

    /** A over B, round by round; with a third case, what it costs is taken off A first
        (the host's own calls, measured alone in the same round). */
    Spread ratio (const std::string& a, const std::string& b, const std::string& lessA = {}) const
    {
        const auto& ta = times[indexOf (a)];
        const auto& tb = times[indexOf (b)];
        const auto* tl = lessA.empty() ? nullptr : &times[indexOf (lessA)];
        std::vector<double> r;

        for (size_t i = 0; i < ta.size(); ++i)
            r.push_back ((ta[i] - (tl != nullptr ? (*tl)[i] : 0.0)) / tb[i]);

        return spreadOf (r);
    }

    void printTimes() const
    {
        for (const auto& name : grewUnbounded)
            std::printf ("  NOT FINITE: the signal of %s ran away in a timed run\n", name.c_str());

        std::printf ("  %-34s %10s %20s\n", "case", "ns/sample", "IQR");

        for (size_t i = 0; i < cases.size(); ++i)
        {
            const auto s = spreadOf (times[i]);
            std::printf ("  %-34s %10.3f %9.3f - %-9.3f\n", cases[i].name.c_str(), s.median, s.lowQuartile, s.highQuartile);
        }
    }

    void printRatio (const std::string& a, const std::string& b, const char* goal = "", const std::string& lessA = {}) const
    {
        const auto s = ratio (a, b, lessA);
        const auto label = lessA.empty() ? a + " / " + b : "(" + a + " - " + lessA + ") / " + b;
        std::printf ("  %-56s %7.2fx  IQR %5.2f-%-5.2f  range %5.2f-%-5.2f  %s\n", label.c_str(), s.median,
                     s.lowQuartile, s.highQuartile, s.lowest, s.highest, goal);
    }

private:
    std::vector<Case>& cases;
    std::vector<std::vector<double>> times;
    std::vector<std::string> grewUnbounded;
};

/** Allocations inside processBlock of each case, over the same number of blocks. */
inline std::vector<std::size_t> countAllocations (std::vector<Case>& cases, int blocks)
{
    std::vector<std::size_t> counts;

    for (auto& c : cases)
    {
        c.refill();
        counts.push_back (c.allocate (blocks));
    }

    return counts;
}

/** Says which cases allocated in processBlock; true when none did. */
inline bool checkNoAllocations (std::vector<Case>& cases, int blockSize)
{
    const auto blocks = std::max (8, 8192 / blockSize);
    const auto counts = countAllocations (cases, blocks);
    auto clean = true;

    for (size_t i = 0; i < cases.size(); ++i)
    {
        if (counts[i] != 0)
        {
            std::printf ("  ALLOCATES: %s, %zu allocations in %d blocks\n", cases[i].name.c_str(), counts[i], blocks);
            clean = false;
        }
    }

    return clean;
}

/** The callgrind mode: warms one case, then lets callgrind count only its processBlock
    calls for the given number of blocks (run it with --instr-atstart=no --collect-atstart=no). */
inline int countOne (std::vector<Case>& cases, const std::string& name, int blocks, int warmUpSamples)
{
    for (auto& c : cases)
    {
        if (c.name != name)
            continue;

        const juce::ScopedNoDenormals noDenormals;
        c.refill();
        c.run (std::max (1, warmUpSamples / c.samplesPerBlock));
        CALLGRIND_START_INSTRUMENTATION;
        c.run (4);
        CALLGRIND_ZERO_STATS;
        c.count (blocks);
        CALLGRIND_STOP_INSTRUMENTATION;
        std::printf ("samples %lld\n", (long long) blocks * c.samplesPerBlock);
        return 0;
    }

    std::printf ("no case named %s\n", name.c_str());
    return 2;
}

/** --list and --callgrind: runs them on a rig for the first block size and answers the
    exit status, or nothing when the options ask for the timed run. */
template <typename Rig>
std::optional<int> runSingleCaseModes (const Options& options, int warmUpSamples)
{
    if (options.countCase.empty() && ! options.list)
        return std::nullopt;

    Rig rig (options.blockSizes.front());
    auto cases = rig.cases();

    if (options.list)
    {
        for (auto& c : cases)
            std::printf ("%s\n", c.name.c_str());

        return 0;
    }

    return countOne (cases, options.countCase, options.countBlocks, warmUpSamples);
}
} // namespace varnel::bench
