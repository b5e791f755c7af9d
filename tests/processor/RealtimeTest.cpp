/*
 * Counts allocations around the processor's block call while parameters, block sizes and channel
 * counts vary, once with the meters idle and once with a window open on them. Setup, parameter
 * changes and meter reads stay outside the count.
 */
#include "ProcessorRig.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

using varnel::test::ProcessorRig;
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
} // namespace
