#include "ProcessorRig.h"
#include "fixtures/FixtureDescription.h"
#include "fixtures/FixtureVariants.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using varnel::test::loadAndWait;
using varnel::test::ProcessorRig;
using varnel::test::pumpUntil;
using varnel::test::ScopedAllocationCount;

namespace
{
void expectNoAllocations (const ProcessorRig& rig)
{
    juce::AudioBuffer<float> buffer (2, 1500);
    juce::AudioBuffer<float> mono (1, 64);
    juce::MidiBuffer midi;
    const char* gains[] = { "in_mid", "in_side", "out_mid", "out_side" };

    for (int round = 0; round < 40; ++round)
    {
        // parameter changes happen outside the count, as a host thread would make them
        rig.set (gains[round % 4], (float) (round % 13) * -5.0f);
        rig.set ("listen", (float) (round % 3));
        rig.set ("ms", (float) ((round / 3) % 2));
        rig.set ("bypass", (float) ((round / 5) % 2));
        buffer.copyFrom (0, 0, varnel::test::makeStereoSignal (1500), 0, 0, 1500);

        ScopedAllocationCount count;
        // Sizes jump about between 1 and 1500: round 1 gives 98, round 15 gives 1456. Many exceed
        // the 512 samples prepared for.
        const auto n = 1 + (round * 97) % 1500;
        // Refers to the existing samples; two channel pointers fit inside the buffer object, so
        // the view itself adds nothing to the count.
        juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), 2, 0, n);
        rig.processor->processBlock (view, midi);
        rig.processor->processBlock (mono, midi);
        EXPECT_EQ (count.finish(), 0u) << "block of " << n << " samples";

        // A window reads between blocks, as its timer does.
        varnel::LevelMeters::Reading reading;
        rig.processor->getMeters().take (reading);
    }
}

TEST (Realtime, ProcessBlockNeverAllocates)
{
    ProcessorRig rig;
    rig.prepare (48000.0, 512);
    expectNoAllocations (rig);
}

TEST (Realtime, ProcessBlockNeverAllocatesWhileMetering)
{
    ProcessorRig rig;
    rig.prepare (48000.0, 512);
    rig.processor->getMeters().windowOpened();
    expectNoAllocations (rig);
    rig.processor->getMeters().windowClosed();
}

/** One sample of a signal that never repeats within the delays here. */
float signalAt (int channel, long long i)
{
    return (float) ((i * (channel == 0 ? 7 : 13)) % 1009) / 1009.0f - 0.5f;
}

constexpr int kBlock = 512, kLonger = varnel::fixture::maxLatency, kCheckedBlocks = 20, kWarmUp = 16;

/** A host's audio thread playing the signal until the longer latency has been checked
    for a number of blocks, counting what it allocates and what comes out wrong. */
struct LatencyPlayer
{
    std::atomic<bool> done { false }, countedGrowth { false };
    std::atomic<std::size_t> allocations { 0 };
    std::atomic<int> mismatches { 0 }, checked { 0 }, blocksRun { 0 };

    void play (varnel::VarnelProcessor& p)
    {
        juce::AudioBuffer<float> buffer (2, kBlock);
        juce::MidiBuffer midi;
        long long now = 0;
        int settled = 0;

        while (checked < kCheckedBlocks)
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < kBlock; ++i)
                    buffer.setSample (ch, i, signalAt (ch, now + i));

            const auto latency = p.getTotalLatency();
            varnel::test::ScopedAllocationCount count;
            p.processBlock (buffer, midi);
            const auto made = count.finish();

            // The framework's VST3 host allocates in an instance's first calls.
            if (now >= kWarmUp * kBlock)
            {
                allocations += made;
                countedGrowth = countedGrowth || (latency == kLonger && settled == 0);
            }

            blocksRun = (int) (now / kBlock) + 1;

            // Once the longer delay has run through a whole ring's worth.
            settled = latency == kLonger ? settled + 1 : 0;

            if (settled > kLonger / kBlock + 2)
            {
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < kBlock; ++i)
                        mismatches += buffer.getSample (ch, i) != signalAt (ch, now + i - kLonger) ? 1 : 0;

                ++checked;
            }

            now += kBlock;
        }

        done = true;
    }
};

// A hosted latency that grows past what the rings were made for, while the audio thread
// runs: the rings are grown on the message thread and taken up by the audio thread,
// which allocates nothing. With bypass on, the output is the input delayed through the
// dry lines; in Dual mono with bypass off, the faster side is aligned through its line.
TEST (Realtime, ALongerHostedLatencyIsTakenUpByTheAudioThreadWithoutAllocating)
{
    struct Case
    {
        const char* name;
        varnel::Mode mode;
        bool bypass;
    };

    const Case cases[] = {
        { "the dry lines, Stereo, bypassed", varnel::Mode::stereo, true },
        { "the alignment line, Dual mono", varnel::Mode::dualMono, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ProcessorRig rig;
        rig.prepare (48000.0, kBlock);
        rig.set ("ms", 0.0f);
        rig.set ("bypass", c.bypass ? 1.0f : 0.0f);
        ASSERT_TRUE (loadAndWait (*rig.processor, varnel::test::fixture ("Fixture Gain"), c.mode));
        auto* latency = varnel::test::parameterNamed (rig.processor->getInstance (0), "Latency");
        ASSERT_NE (latency, nullptr);

        LatencyPlayer player;
        std::thread audio ([&]
                           { player.play (*rig.processor); });

        // Past the hosted instance's first calls, the longer latency, set as an interface
        // would; its range ends there. In Dual mono only Mid's instance moves.
        EXPECT_TRUE (pumpUntil ([&]
                                { return player.blocksRun >= kWarmUp; }));
        latency->setValueNotifyingHost (1.0f);
        const auto finished = pumpUntil ([&]
                                         { return player.done.load(); },
                                         20000);
        player.checked = kCheckedBlocks;
        audio.join();
        ASSERT_TRUE (finished) << "latency " << rig.processor->getTotalLatency();
        EXPECT_TRUE (player.countedGrowth.load());
        EXPECT_EQ (player.allocations.load(), 0u);
        EXPECT_EQ (player.mismatches.load(), 0);
    }
}
} // namespace
