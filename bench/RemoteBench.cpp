// The time a helper process adds to a block, against the floor: a bare round trip to the
// same helper through the same shared memory and futex wake (to a slot with no plug-in),
// measured interleaved in the same run. Then the CPU cost of 16 instances playing in real time, and the memory
// of one helper.
//
//   varnel_bench_remote [iterations at 64 samples]
#include "BenchHarness.h"
#include "fixtures/FixturePaths.h"
#include "remote/Futex.h"
#include "remote/SharedLayout.h"
#include "remote/SharedMapping.h"
#include "remotehost/RemotePlugin.h"
#include "remotehost/RemotePluginInstance.h"
#include "support/AllocationCounter.h"
#include "support/Hosting.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <sys/resource.h>
#include <unistd.h>

namespace
{
using namespace varnel;
using remote::monotonicNanos;

// Two points of one series of times; every series given here is in microseconds.
struct Spread
{
    double median = 0.0, p99 = 0.0;
};

// Sorts its own copy, so the caller's series keeps its order, and picks by index without
// interpolating: 20000 values give v[10000] and v[19800]. The series must hold at least one value.
Spread spreadOf (std::vector<double> v)
{
    std::sort (v.begin(), v.end());
    return { v[v.size() / 2], v[std::min (v.size() - 1, (size_t) ((double) v.size() * 0.99))] };
}

/** The floor: a bare round trip through the same helper's shared memory, wake and audio
    thread, to its other slot, which holds no plug-in (the helper sends such a block back
    as it came). The requester's part is the plug-in instance's: input in, wake, wait,
    output out. */
struct BareRoundTrip
{
    // Keeps a reference into the helper's shared state, so the RemotePlugin must outlive this
    // object.
    explicit BareRoundTrip (remotehost::RemotePlugin& h)
        : state (h.shared())
    {
    }

    // Blocks until the helper has answered this one request. The buffer must have no more channels
    // or samples than cell.audio has room for, since nothing is clipped here.
    void roundTrip (juce::AudioBuffer<float>& buffer)
    {
        auto& cell = state.instances[1];
        const auto n = buffer.getNumSamples();

        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            std::memcpy (cell.audio[ch], buffer.getReadPointer (ch), sizeof (float) * (size_t) n);

        // Relaxed is enough here, as for the samples copied above: the release store of request
        // publishes both to a thread that reads the new number with acquire.
        cell.numSamples.store ((std::uint32_t) n, std::memory_order_relaxed);
        cell.request.store (++number, std::memory_order_release);
        // The doorbell changes before the wake because a futex wait compares the word with the
        // value the waiter last saw. A thread about to sleep on the old value then returns at once
        // instead of missing the request.
        state.doorbell.fetch_add (1, std::memory_order_release);
        remote::futexWake (state.doorbell);

        // A wake does not prove that the answer is there, so done is loaded again after each wait
        // and the loop ends only at this request's own number. The acquire load keeps the copy out
        // below from reading the audio before done is seen.
        for (auto done = cell.done.load (std::memory_order_acquire); done != number; done = cell.done.load (std::memory_order_acquire))
            remote::futexWaitUntil (cell.done, done, -1);

        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            std::memcpy (buffer.getWritePointer (ch), cell.audio[ch], sizeof (float) * (size_t) n);
    }

    remote::SharedState& state;
    // The last number sent; the first request carries 1. It is compared only for equality, so it
    // still matches after wrapping round to 0.
    std::uint32_t number = 0;
};

remotehost::RemoteOptions options()
{
    remotehost::RemoteOptions o;
    o.helper = juce::File (VARNEL_HELPER_PATH);
    return o;
}

// Layout, offline flag and rate are set before prepareToPlay, because a processor configures
// itself there from what is already set. Both getReference (0) calls need the processor to have an
// input and an output bus.
void prepare (juce::AudioProcessor& p, int block, bool offline = false)
{
    auto layout = p.getBusesLayout();
    layout.inputBuses.getReference (0) = juce::AudioChannelSet::stereo();
    layout.outputBuses.getReference (0) = juce::AudioChannelSet::stereo();
    p.setBusesLayout (layout);
    p.setNonRealtime (offline);
    p.setRateAndBufferSizeDetails (48000.0, block);
    p.prepareToPlay (48000.0, block);
}

// The in-process counterpart of the helper's plug-in, prepared as real-time. The format is static,
// so it is created at the first call and shared by the later ones.
std::unique_ptr<juce::AudioPluginInstance> localGain (int block)
{
    static juce::VST3PluginFormat format;
    juce::String error;
    auto instance = format.createInstanceFromDescription (test::describeVst3 (test::fixturePath ("Fixture Gain")), 48000.0, block, error);
    prepare (*instance, block);
    return instance;
}

// User plus system time of another process since it began. It moves in whole clock ticks: at 100
// ticks a second, utime 250 and stime 50 give 3.0 s, and a difference under 10 ms may not show.
double cpuSecondsOf (int pid)
{
    std::ifstream stat ("/proc/" + std::to_string (pid) + "/stat");
    std::string content ((std::istreambuf_iterator<char> (stat)), {});
    // The second field is the program's name in parentheses and may itself hold spaces or
    // parentheses, so the count starts after the last ')'. Skipping two characters turns "7 (a) b)
    // S 1" into "S 1".
    const auto close = content.rfind (')');
    std::istringstream fields (content.substr (close + 2));
    std::string field;
    long utime = 0, stime = 0;

    // i follows the numbering of the stat file, which starts at 1; the first field left in the
    // stream is number 3.
    for (int i = 3; i <= 15 && fields >> field; ++i)
    {
        if (i == 14)
            utime = std::stol (field);
        if (i == 15)
            stime = std::stol (field);
    }

    return (double) (utime + stime) / (double) sysconf (_SC_CLK_TCK);
}

// RUSAGE_SELF covers every thread of this process but no other process, so the helpers' time can
// be added to it without counting anything twice.
double ownCpuSeconds()
{
    rusage usage {};
    getrusage (RUSAGE_SELF, &usage);
    return (double) usage.ru_utime.tv_sec + (double) usage.ru_utime.tv_usec * 1e-6 + (double) usage.ru_stime.tv_sec + (double) usage.ru_stime.tv_usec * 1e-6;
}

// stol skips the blanks after the label and stops at the unit, so "VmRSS:   5120 kB" gives 5120.
// The result is -1 when there is no such line, as when the process has gone.
long rssKiB (int pid)
{
    std::ifstream status ("/proc/" + std::to_string (pid) + "/status");
    std::string line;

    while (std::getline (status, line))
        if (line.rfind ("VmRSS:", 0) == 0)
            return std::stol (line.substr (6));

    return -1;
}

// Prints one row of the table. The helper is started anew for each block size and is declared
// first, so the instance and the bare slot's user are destroyed before this function lets go of
// it.
void timeBlocks (int block, int iterations)
{
    juce::String error;
    auto helper = remotehost::RemotePlugin::start (options(), error);
    BareRoundTrip echo (*helper);
    auto remoteGain = helper->createInstance (test::describeVst3 (test::fixturePath ("Fixture Gain")), 48000.0, block, error);
    // Offline, so that every block timed is a whole round trip: a late block would return
    // at its deadline, and the blocks after it at once.
    prepare (*remoteGain, block, true);
    auto local = localGain (block);

    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    std::vector<double> floor, remote, inProcess, added;
    std::size_t allocations = 0;

    // The 200 negative rounds warm up caches and memory. Their times are dropped below, but their
    // allocations are still counted.
    for (int i = -200; i < iterations; ++i)
    {
        // All three calls work in place on this buffer, so without the clear a round would start
        // from the output of the one before.
        buffer.clear();
        std::int64_t floorTime = 0, remoteTime = 0;

        // The floor and the helper take turns at going first.
        for (int turn = 0; turn < 2; ++turn)
        {
            const auto t0 = monotonicNanos();

            // Even rounds take the floor first, odd rounds the helper: at i = 3, turn 0 compares
            // true with false and goes to the helper, turn 1 compares false with false and goes to
            // the floor. Negative odd rounds behave alike, since their remainder is -1.
            if ((turn == 0) == (i % 2 == 0))
            {
                echo.roundTrip (buffer);
                floorTime = monotonicNanos() - t0;
            }
            else
            {
                // Only the helper's processBlock is watched for allocations; the counter's own
                // start and stop fall inside remoteTime.
                varnel::test::AllocationCounter::start();
                remoteGain->processBlock (buffer, midi);
                allocations += varnel::test::AllocationCounter::stop();
                remoteTime = monotonicNanos() - t0;
            }
        }

        const auto t2 = monotonicNanos();
        local->processBlock (buffer, midi);
        const auto localTime = monotonicNanos() - t2;

        if (i < 0)
            continue; // warming up

        floor.push_back ((double) floorTime * 1e-3);
        remote.push_back ((double) remoteTime * 1e-3);
        inProcess.push_back ((double) localTime * 1e-3);
        // Subtracted block by block, so its median is not the difference of the two medians:
        // helper times 10, 20, 60 and local times 1, 15, 2 add 9, 5, 58, with median 9, while the
        // medians differ by 18.
        added.push_back ((double) (remoteTime - localTime) * 1e-3);
    }

    const auto f = spreadOf (floor), r = spreadOf (remote), l = spreadOf (inProcess), a = spreadOf (added);
    std::printf ("%5d samples | floor %6.1f / %6.1f | helper %6.1f / %6.1f | in process %6.1f / %6.1f | added %6.1f / %6.1f | added/floor %4.2fx / %4.2fx | late %u, allocations %zu\n",
                 block, f.median, f.p99, r.median, r.p99, l.median, l.p99, a.median, a.p99, a.median / f.median, a.p99 / f.p99,
                 remoteGain->getLateBlocks(), allocations);

    if (! helper->isAlive())
        std::printf ("        the helper %s\n", helper->getFailureText().toRawUTF8());
}

// Plays the same load twice, first in process and then with one helper per instance, so that the
// two printed lines can be compared.
void sixteenInstances (double seconds)
{
    constexpr int block = 64;
    constexpr int count = 16;

    for (const auto remoteToo : { false, true })
    {
        // Declared before the instances, so that on leaving the pass the instances are destroyed
        // first.
        std::vector<std::shared_ptr<remotehost::RemotePlugin>> helpers;
        std::vector<std::unique_ptr<juce::AudioPluginInstance>> instances;

        for (int i = 0; i < count; ++i)
        {
            if (remoteToo)
            {
                juce::String error;
                helpers.push_back (remotehost::RemotePlugin::start (options(), error));
                instances.push_back (helpers.back()->createInstance (test::describeVst3 (test::fixturePath ("Fixture Gain")), 48000.0, block, error));
                // Prepared as real-time, unlike in timeBlocks, so that blocks can miss their
                // deadline and be counted as late.
                prepare (*instances.back(), block);
            }
            else
                instances.push_back (localGain (block));
        }

        juce::AudioBuffer<float> buffer (2, block);
        juce::MidiBuffer midi;
        // For 64 samples a period is 1,333,333 ns, and 3 seconds hold 2250 periods.
        const auto period = (std::int64_t) (1.0e9 * block / 48000.0);
        const auto periods = (int) (seconds * 48000.0 / block);
        std::vector<double> busy;

        // Taken after loading and preparing, so that start-up is left out of the CPU figures.
        const auto cpuBefore = ownCpuSeconds();
        double helpersBefore = 0.0;

        for (auto& h : helpers)
            helpersBefore += cpuSecondsOf (h->getProcessId());

        auto next = monotonicNanos();

        for (int p = 0; p < periods; ++p)
        {
            const auto start = monotonicNanos();

            for (auto& instance : instances)
                instance->processBlock (buffer, midi);

            busy.push_back ((double) (monotonicNanos() - start) * 1e-3);
            // The deadline moves on from the last deadline, not from the present time, so lateness
            // does not add up. After an overrun the absolute sleep returns at once and the loop
            // catches up.
            next += period;
            const timespec until { (time_t) (next / 1'000'000'000), (long) (next % 1'000'000'000) };
            clock_nanosleep (CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr);
        }

        const auto own = ownCpuSeconds() - cpuBefore;
        double theirs = 0.0;
        std::uint32_t late = 0;

        for (auto& h : helpers)
            theirs += cpuSecondsOf (h->getProcessId());

        theirs -= helpersBefore;

        // The cast gives null for the in-process instances, so their pass reports 0 late blocks.
        for (auto& instance : instances)
            if (auto* r = dynamic_cast<remotehost::RemotePluginInstance*> (instance.get()))
                late += r->getLateBlocks();

        const auto b = spreadOf (busy);
        std::printf ("16 instances %s, 64 samples at 48 kHz for %.0f s: CPU %.1f %% of a core (host process %.1f %%, helpers %.1f %%); a period's work %.0f / %.0f us of %.0f; late blocks %u\n",
                     remoteToo ? "in helpers" : "in process", seconds, 100.0 * (own + theirs) / seconds, 100.0 * own / seconds, 100.0 * theirs / seconds,
                     b.median, b.p99, (double) period * 1e-3, late);
    }
}

// Each description gets a helper of its own, so the second reading is not raised by the plug-in
// before it.
void memoryOfOneHelper()
{
    for (const auto& description : { test::describeVst3 (test::fixturePath ("Fixture Gain")),
                                     test::describeByIdentifier ("LV2", "http://plugin.org.uk/swh-plugins/amp") })
    {
        juce::String error;
        auto helper = remotehost::RemotePlugin::start (options(), error);
        const auto bare = rssKiB (helper->getProcessId());
        auto instance = helper->createInstance (description, 48000.0, 512, error);

        if (instance == nullptr)
        {
            std::printf ("memory: %s did not load: %s\n", description.name.toRawUTF8(), error.toRawUTF8());
            continue;
        }

        prepare (*instance, 512);
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;

        // Resident memory counts only pages that have been touched, so the plug-in plays before
        // the second reading.
        for (int i = 0; i < 100; ++i)
            instance->processBlock (buffer, midi);

        std::printf ("memory of one helper: %ld KiB started, %ld KiB with %s (%s) loaded and playing; shared memory %zu KiB\n",
                     bare, rssKiB (helper->getProcessId()), description.name.toRawUTF8(), description.pluginFormatName.toRawUTF8(),
                     remote::sharedStateBytes / 1024);
    }
}
} // namespace

int main (int argc, char** argv)
{
    // The helpers inherit this environment: neither side reads the user's own folders.
    const varnel::bench::PrivateHome home;
    const juce::ScopedJuceInitialiser_GUI framework;
    const auto iterations = argc > 1 ? std::atoi (argv[1]) : 20000;

    std::printf ("Times in microseconds, median / p99; the three are measured in turn, block after block (the helper offline, so each is a whole round trip).\n"
                 "added = helper - in process (the same plug-in), per block; the goal: median <= 1.5x, p99 <= 3x the floor.\n");

    // With the default of 20000 this gives 20000 rounds at 32 and 64 samples, 10000 at 512 and
    // 2500 at 4096, besides the warm-up.
    for (const auto block : { 32, 64, 512, 4096 })
        timeBlocks (block, block >= 4096 ? iterations / 8 : block >= 512 ? iterations / 2
                                                                         : iterations);

    sixteenInstances (3.0);
    memoryOfOneHelper();
    return 0;
}
