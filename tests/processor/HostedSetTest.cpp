// The live set on its own: the instances on the work channels, the swap under the
// audio thread's try-lock, output that is not audio, latency and tail.
#include "FixtureSlots.h"
#include "fixtures/FixtureVariants.h"
#include "fixtures/HostingHelpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using varnel::HostedSet;
using varnel::Mode;
using varnel::Slot;

namespace
{
constexpr double kRate = 48000.0;
// Slots are created for this block size, the set is prepared for it, and LiveSet::run() passes at
// most this many samples per call. The tests size their buffers as multiples of it.
constexpr int kBlock = 256;

// One instance to host. In dual mono a 1-channel slot handles just its own channel, while a
// 2-channel slot is fed its channel and has its outputs averaged.
struct SlotSpec
{
    const char* fixture = nullptr;
    int channels = 2;
};

/** A set made live as the processor makes it: alignment, exchange, prepare. */
struct LiveSet
{
    // Declared before the set, so it is destroyed after it: the slots the set works with were made
    // by this object.
    varnel::test::Vst3Formats formats;
    HostedSet set;

    // The order matters: alignment is prepared before any slot goes in, and prepareAll() comes
    // last, with the guard held, so that it finds the instances already installed. The guard is
    // taken only after install() has returned.
    LiveSet (const std::vector<SlotSpec>& specs, Mode mode)
    {
        set.prepareAlignment();
        install (specs, mode);
        const varnel::HostingGuard::Scoped access (set.guard());
        set.prepareAll (kRate, kBlock, false);
    }

    // Exchanging in an empty set brings the live instances back out, and install() then deletes
    // them while both the set and the formats still exist, since members are destroyed only after
    // this body has run.
    ~LiveSet() { install ({}, Mode::stereo); }

    // Takes at most two specs, the size of the slot array; an empty list leaves nothing hosted. It
    // does not call prepareAll(), so a set installed later relies on its slots having been created
    // with the rate and block size in use.
    void install (const std::vector<SlotSpec>& specs, Mode mode)
    {
        std::array<Slot, 2> slots;
        int count = 0;

        for (const auto& spec : specs)
            slots[(size_t) count++] = formats.slot (spec.fixture, spec.channels, kRate, kBlock);

        // The exchange works both ways: the new slots go in and the array comes back with those
        // that were live, so the next line deletes the replaced instances and not the new ones.
        set.exchange (slots, count, mode);
        varnel::deleteInstances (slots, set.guard());
    }

    /** Reads the latencies again, under the guard as the processor does. */
    int storeLatencies()
    {
        const varnel::HostingGuard::Scoped access (set.guard());
        return set.storeLatencies();
    }

    /** Runs the work channels through the set in blocks, as the audio thread does. */
    void run (juce::AudioBuffer<float>& work, bool nonRealtime = false)
    {
        for (int start = 0; start < work.getNumSamples(); start += kBlock)
        {
            // The last block may be shorter: 600 samples would run as 256, 256 and 88. The view
            // refers to the caller's memory, so the output replaces the input in place.
            const auto n = juce::jmin (kBlock, work.getNumSamples() - start);
            juce::AudioBuffer<float> view (work.getArrayOfWritePointers(), 2, start, n);
            const varnel::threadChecks::AudioCallback audioThread;
            set.run (view, n, nonRealtime, nullptr);
        }
    }
};

juce::AudioBuffer<float> constant (int numSamples, float value)
{
    juce::AudioBuffer<float> buffer (2, numSamples);
    buffer.clear();

    for (int ch = 0; ch < 2; ++ch)
        juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), value, numSamples);

    return buffer;
}

bool allEqual (const juce::AudioBuffer<float>& b, int channel, float value)
{
    // The comparison is written as a negated "<=" so that NaN fails it. Every comparison with NaN
    // is false, so testing for "> 1.0e-6f" instead would let NaN count as equal.
    for (int i = 0; i < b.getNumSamples(); ++i)
        if (! (std::abs (b.getSample (channel, i) - value) <= 1.0e-6f))
            return false;

    return true;
}

TEST (HostedSet, RunsEachModeOnTheWorkChannelsWithItsLatencyAligned)
{
    using namespace varnel::fixture;
    // Each instance gets one work channel and its two outputs are averaged, so an input of 1
    // becomes (left gain + right gain) / 2, the same on both channels.
    constexpr float dualStereo = (stereoLeftGain + stereoRightGain) * 0.5f;

    struct Case
    {
        const char* what;
        std::vector<SlotSpec> slots;
        Mode mode;
        int latency, at0, at1; // the set's latency and where each channel's impulse comes out
        float gain0, gain1;
    };

    // In the mixed cases the gain fixture adds no delay of its own, yet its impulse must still
    // arrive monoLatency late. With it in slot 1, the impulse at 20 comes out at 20 + monoLatency,
    // in step with the slower channel.
    const Case cases[] = {
        { "Stereo: one instance on the pair", { { "Fixture Stereo", 2 } }, Mode::stereo, 0, 10, 20, stereoLeftGain, stereoRightGain },
        { "Dual mono: each instance fed its channel, outputs averaged", { { "Fixture Stereo", 2 }, { "Fixture Stereo", 2 } }, Mode::dualMono, 0, 10, 20, dualStereo, dualStereo },
        { "Dual mono, equal latencies", { { "Fixture Mono", 1 }, { "Fixture Mono", 1 } }, Mode::dualMono, monoLatency, 10 + monoLatency, 20 + monoLatency, monoLevel, monoLevel },
        { "Dual mono: the faster instance waits for the slower", { { "Fixture Mono", 1 }, { "Fixture Gain", 1 } }, Mode::dualMono, monoLatency, 10 + monoLatency, 20 + monoLatency, monoLevel, 1.0f },
        { "Dual mono: whichever slot is faster", { { "Fixture Gain", 1 }, { "Fixture Mono", 1 } }, Mode::dualMono, monoLatency, 10 + monoLatency, 20 + monoLatency, 1.0f, monoLevel },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        LiveSet live (c.slots, c.mode);
        ASSERT_EQ (live.set.count(), (int) c.slots.size());
        EXPECT_EQ (live.set.layoutMode(), c.mode);
        EXPECT_EQ (live.set.totalLatency(), c.latency);

        for (int i = 0; i < live.set.count(); ++i)
            EXPECT_EQ (live.set.slotOf (live.set.instance (i)), i);

        EXPECT_EQ (live.set.slotOf (nullptr), -1);
        EXPECT_EQ (live.set.instance (live.set.count()), nullptr);

        juce::AudioBuffer<float> work (2, 4 * kBlock);
        work.clear();
        // The impulses sit at different positions, so swapped channels or a leak from one into the
        // other would show in the peak position or in the count of nonzero samples.
        work.setSample (0, 10, 1.0f);
        work.setSample (1, 20, 1.0f);
        live.run (work);

        const auto peak0 = varnel::test::findPeak (work, 0), peak1 = varnel::test::findPeak (work, 1);
        EXPECT_EQ (peak0.position, c.at0);
        EXPECT_EQ (peak1.position, c.at1);
        EXPECT_NEAR (peak0.value, c.gain0, 1.0e-6f);
        EXPECT_NEAR (peak1.value, c.gain1, 1.0e-6f);
        EXPECT_EQ (peak0.nonZero, 1);
        EXPECT_EQ (peak1.nonZero, 1);

        // Fetched before the swap, because install() deletes the instance. After that the pointer
        // serves only as an address to look up.
        auto* first = live.set.instance (0);
        live.install ({}, Mode::stereo);
        EXPECT_EQ (live.set.count(), 0);
        EXPECT_EQ (live.set.slotOf (first), -1) << "a replaced instance is no longer live";
    }
}

TEST (HostedSet, TheAudioThreadRunsAWholeSetOrSkipsTheChunkAndOfflineWaits)
{
    using namespace varnel::fixture;
    constexpr float dualStereo = (stereoLeftGain + stereoRightGain) * 0.5f;

    // Two sets the swap alternates between, each recognised by what it does to a
    // constant: Stereo scales the channels unequally, Dual mono equally.
    for (const bool nonRealtime : { false, true })
    {
        SCOPED_TRACE (nonRealtime ? "offline" : "realtime");
        LiveSet live ({ { "Fixture Stereo", 2 } }, Mode::stereo);
        // This set first goes live before any prepareAll() has reached it, so its slots are
        // created with the same rate and block size as the live ones.
        std::array<Slot, 2> other { live.formats.slot ("Fixture Stereo", 2, kRate, kBlock), live.formats.slot ("Fixture Stereo", 2, kRate, kBlock) };
        // Count and mode travel beside the slot array, because exchange() swaps the slots but
        // takes these two by value. The three together always describe the set that is not live.
        auto otherCount = 2;
        auto otherMode = Mode::dualMono;

        std::atomic<bool> stop { false };
        std::atomic<int> stereoRuns { 0 }, dualRuns { 0 }, skipped { 0 }, torn { 0 };

        // The lambda captures locals by reference, so the thread must be joined before they go out
        // of scope. An ASSERT that returned before the join would destroy a joinable std::thread,
        // which terminates the program.
        std::thread audio ([&]
                           {
                               juce::AudioBuffer<float> work (2, kBlock);

                               while (! stop.load())
                               {
                                   // Refilled every time, because run() works in place and would
                                   // otherwise scale its own previous output.
                                   for (int ch = 0; ch < 2; ++ch)
                                       juce::FloatVectorOperations::fill (work.getWritePointer (ch), 1.0f, kBlock);

                                   {
                                       // This scope ends before the result is sorted, so only the
                                       // call to run() counts as an audio callback.
                                       const varnel::threadChecks::AudioCallback audioThread;
                                       live.set.run (work, kBlock, nonRealtime, nullptr);
                                   }

                                   // The output alone tells what happened: unequal gains mean the
                                   // stereo set, equal ones the dual mono set, and an untouched
                                   // 1.0 a skipped chunk. Anything else, such as a block processed
                                   // partly by each set, counts as torn.
                                   if (allEqual (work, 0, stereoLeftGain) && allEqual (work, 1, stereoRightGain))
                                       ++stereoRuns;
                                   else if (allEqual (work, 0, dualStereo) && allEqual (work, 1, dualStereo))
                                       ++dualRuns;
                                   else if (allEqual (work, 0, 1.0f) && allEqual (work, 1, 1.0f))
                                       ++skipped;
                                   else
                                       ++torn;
                               } });

        // Swaps, and now and then a host's prepare, which holds the lock far longer.
        const auto end = juce::Time::getMillisecondCounter() + 3000;
        int swaps = 0;

        // Stops early once 400 swaps are done and each expected outcome has been seen; skips are
        // awaited only in realtime, as offline must have none. Otherwise the deadline of three
        // seconds ends it and the expectations below decide.
        while (juce::Time::getMillisecondCounter() < end && (swaps < 400 || stereoRuns == 0 || dualRuns == 0 || (! nonRealtime && skipped == 0)))
        {
            // The live mode and count are saved before the exchange, since afterwards they
            // describe the new set. On the first pass dual mono with 2 slots goes in, and stereo
            // with 1 is remembered for the next.
            const auto mode = otherMode;
            otherMode = live.set.layoutMode();
            const auto count = otherCount;
            otherCount = live.set.count();
            live.set.exchange (other, count, mode);

            if (++swaps % 20 == 0)
            {
                const varnel::HostingGuard::Scoped access (live.set.guard());
                live.set.prepareAll (kRate, kBlock, nonRealtime);
            }

            std::this_thread::yield();
        }

        stop = true;
        audio.join();
        // Holds whichever set was swapped out last; the other one is still live and goes with
        // LiveSet's destructor.
        varnel::deleteInstances (other, live.set.guard());

        EXPECT_EQ (torn.load(), 0);
        EXPECT_GT (stereoRuns.load(), 0);
        EXPECT_GT (dualRuns.load(), 0);

        if (nonRealtime)
            EXPECT_EQ (skipped.load(), 0) << "an offline render never skips the hosted plug-in";
        else
            EXPECT_GT (skipped.load(), 0) << "the audio thread only ever tries the lock";
    }
}

TEST (HostedSet, OutputThatIsNotAudioIsSilencedPerInstanceAndFlagged)
{
    struct Case
    {
        const char* what;
        std::vector<SlotSpec> slots;
        Mode mode;
        float out0, out1;
        bool flagged;
    };

    // With an input of 0.5, silence, a healthy unity-gain channel and invalid output are all
    // distinguishable. The flag is for the set as a whole, so one failing instance raises it even
    // while the other channel still sounds.
    const Case cases[] = {
        { "Stereo: both channels go silent", { { "Fixture Nan", 2 } }, Mode::stereo, 0.0f, 0.0f, true },
        { "Dual mono: only the failing instance's channel", { { "Fixture Nan", 1 }, { "Fixture Gain", 1 } }, Mode::dualMono, 0.0f, 0.5f, true },
        { "Dual mono: the other way round", { { "Fixture Gain", 1 }, { "Fixture Nan", 1 } }, Mode::dualMono, 0.5f, 0.0f, true },
        { "finite output passes", { { "Fixture Gain", 2 } }, Mode::stereo, 0.5f, 0.5f, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        LiveSet live (c.slots, c.mode);
        auto work = constant (2 * kBlock, 0.5f);
        live.run (work);

        EXPECT_TRUE (allEqual (work, 0, c.out0));
        EXPECT_TRUE (allEqual (work, 1, c.out1));
        EXPECT_EQ (live.set.putsOutNonFinite(), c.flagged);

        // No block runs and prepareAll() is not called in between, so install() alone has to clear
        // the flag.
        live.install ({ { "Fixture Gain", 2 } }, Mode::stereo);
        EXPECT_FALSE (live.set.putsOutNonFinite()) << "a new set starts unflagged";
    }
}

TEST (HostedSet, AStoppedSetRunsNothingUntilTheNextExchange)
{
    LiveSet live ({ { "Fixture Stereo", 2 } }, Mode::stereo);
    live.set.stop();
    ASSERT_TRUE (live.set.isStopped());

    auto work = constant (kBlock, 1.0f);
    live.run (work);
    EXPECT_TRUE (allEqual (work, 0, 1.0f) && allEqual (work, 1, 1.0f));

    live.install ({ { "Fixture Stereo", 2 } }, Mode::stereo);
    EXPECT_FALSE (live.set.isStopped());
    // The buffer still holds 1.0 from the stopped run, so it serves as the input again.
    live.run (work);
    EXPECT_TRUE (allEqual (work, 0, varnel::fixture::stereoLeftGain));
}

TEST (HostedSet, LatencyAndTailAreTheInstancesOwnReadAgainOnRequest)
{
    using namespace varnel::fixture;

    struct Case
    {
        const char* what;
        std::vector<SlotSpec> slots;
        Mode mode;
        int latency;
        double tail;
        int latencyWhenAskedAgain; // after enough blocks for the latency fixture to switch
    };

    const Case cases[] = {
        { "nothing hosted", {}, Mode::stereo, 0, 0.0, 0 },
        { "the longer of two latencies", { { "Fixture Gain", 1 }, { "Fixture Mono", 1 } }, Mode::dualMono, monoLatency, 0.0, monoLatency },
        { "a tail", { { "Fixture Slow", 2 } }, Mode::stereo, 0, slowTailSeconds, 0 },
        { "a latency that changes while playing", { { "Fixture Latency", 2 } }, Mode::stereo, latencyAtStart, 0.0, latencyWhilePlaying },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        LiveSet live (c.slots, c.mode);
        EXPECT_EQ (live.set.totalLatency(), c.latency);
        EXPECT_DOUBLE_EQ (live.set.tailSeconds(), c.tail);

        // One block more than latencySwitchBlock, so that the latency fixture has switched by the
        // end of the run.
        auto work = constant ((latencySwitchBlock + 1) * kBlock, 0.25f);
        live.run (work);
        EXPECT_EQ (live.set.totalLatency(), c.latency) << "read only when asked";

        // The framework's VST3 host takes a reported change on the message thread.
        varnel::test::pumpUntil ([&]
                                 { return live.storeLatencies() == c.latencyWhenAskedAgain; },
                                 2000);
        // The result of the wait is not checked; if it timed out, this comparison fails and shows
        // the latency actually read.
        EXPECT_EQ (live.storeLatencies(), c.latencyWhenAskedAgain);
        EXPECT_EQ (live.set.totalLatency(), c.latencyWhenAskedAgain);
    }
}
} // namespace
