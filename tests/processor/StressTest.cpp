// Audio, host and message threads all at once: loads, removals, mode switches and restores
// while audio runs and another thread saves and reads parameters.
#include "ProcessorRig.h"
#include "fixtures/FixturePaths.h"
#include "support/AllocationCounter.h"
#include "support/Hosting.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <iostream>
#include <random>
#include <thread>

using namespace varnel;

using varnel::test::ProcessorRig;

namespace
{
/** A new seed each run, to explore; VARNEL_STRESS_SEED replays one that failed. */
std::uint32_t stressSeed()
{
    // The text is read as 64 bits and then cut to 32, so a seed above the signed 32-bit range,
    // such as 4000000000, comes back unchanged.
    const auto forced = juce::SystemStats::getEnvironmentVariable ("VARNEL_STRESS_SEED", {});
    return forced.isNotEmpty() ? (std::uint32_t) forced.getLargeIntValue() : (std::uint32_t) juce::Time::getHighResolutionTicks();
}

TEST (Stress, SwapsWhileAudioAndHostThreadsRun)
{
    // The seed repeats the choices of both generators, but not the way the threads interleave, so
    // a replay may need several runs.
    const auto seed = stressSeed();
    const auto replay = "seed " + std::to_string (seed) + " (VARNEL_STRESS_SEED=" + std::to_string (seed) + " replays it)";
    // Printed and flushed before any thread starts, so the seed is known even if the process dies
    // before a failure can be reported.
    std::cout << "[   seed   ] " << replay << std::endl;
    RecordProperty ("seed", std::to_string (seed));
    SCOPED_TRACE (replay);
    std::mt19937 random (seed);

    ProcessorRig rig;
    rig.prepare (48000.0, 256);
    auto& p = *rig.processor;

    const juce::PluginDescription plugins[] = {
        varnel::test::describeVst3 (varnel::test::fixturePath ("Fixture Gain")),
        varnel::test::describeVst3 (varnel::test::fixturePath ("Fixture Stereo")),
        varnel::test::describeVst3 (varnel::test::fixturePath ("Fixture Mono")),
    };

    std::atomic<bool> running { true };
    std::atomic<int> audioBlocks { 0 }, nonFinite { 0 };
    // Counted on the audio thread and read after it has been joined.
    std::atomic<std::size_t> ownAllocations { 0 };

    std::thread audio ([&]
                       {
                           juce::AudioBuffer<float> buffer (2, 256);
                           juce::MidiBuffer midi;
                           int n = 0;

                           while (running.load())
                           {
                               for (int i = 0; i < 256; ++i)
                               {
                                   // n grows by 256 after each block, so both waves run on across
                                   // block borders without a jump.
                                   buffer.setSample (0, i, std::sin ((float) (n + i) * 0.05f));
                                   buffer.setSample (1, i, std::cos ((float) (n + i) * 0.031f));
                               }

                               // Host automation of a Mid proxy, which the link may carry to Side.
                               p.getProxy (0, (n / 256) % 3).setValue ((float) ((n / 256) % 10) / 9.0f);

                               // Only blocks with no live instance count: a hosted plug-in's own
                               // allocations are its business, not ours.
                               const auto bare = p.getNumInstances() == 0;
                               // Counting starts right before processBlock and stops right after
                               // it, which keeps the test's own work out of the figure.
                               varnel::test::ScopedAllocationCount count;
                               p.processBlock (buffer, midi);
                               const auto made = count.finish();

                               // The main thread can bring in an instance while the block runs, so
                               // the count is used only if there was none both before and after.
                               if (bare && p.getNumInstances() == 0)
                                   ownAllocations += made;

                               for (int i = 0; i < 256; ++i)
                                   if (! std::isfinite (buffer.getSample (0, i)) || ! std::isfinite (buffer.getSample (1, i)))
                                       ++nonFinite;

                               n += 256;
                               ++audioBlocks;
                           } });

    std::thread host ([&]
                      {
                          // A generator of its own, since the other one belongs to the test's
                          // thread and must not be shared. Seeding it from the same seed keeps it
                          // replayable.
                          std::mt19937 hostRandom (seed + 1);
                          auto& params = p.getParameters();

                          while (running.load())
                          {
                              juce::MemoryBlock state;
                              p.getStateInformation (state);
                              // The modulo is taken unsigned, so the index lies between 0 and the
                              // parameter count minus 1.
                              auto* param = params[(int) (hostRandom() % (unsigned) params.size())];
                              // 0 to 999 divided by 999 covers the range with both ends, 0.0 and
                              // 1.0.
                              param->setValue ((float) (hostRandom() % 1000) / 999.0f);
                              param->getText (param->getValue(), 64);
                              param->getName (64);
                              juce::ignoreUnused (p.getTailLengthSeconds(), p.getLatencySamples());
                          } });

    // Holds whatever case 4 saved last, in either mode and with or without a plug-in. It stays
    // empty until then, and case 5 does nothing while it is. The host thread saves into a block of
    // its own.
    juce::MemoryBlock dualProject;

    for (int round = 0; round < 300; ++round)
    {
        // Two of the seven values load a plug-in, so loads come up about twice as often as any
        // other step.
        switch (random() % 7)
        {
            case 0:
            case 1:
                p.loadPlugin (plugins[random() % 3], random() % 2 == 0 ? varnel::Mode::stereo : varnel::Mode::dualMono, {}, {}, false);
                break;
            case 2:
                p.removePlugin();
                break;
            case 3:
                p.setMode (p.getMode() == varnel::Mode::stereo ? varnel::Mode::dualMono : varnel::Mode::stereo);
                break;
            case 4:
                p.getStateInformation (dualProject);
                break;
            case 5:
                if (! dualProject.isEmpty())
                    p.setStateInformation (dualProject.getData(), (int) dualProject.getSize());
                break;
            case 6:
                p.setLinked (! p.isLinked());
                break;
        }

        // Pumps for 0 to 14 ms. A short pump may leave a load unfinished, so the next step lands
        // on top of it.
        varnel::test::pumpFor ((int) (random() % 15));
    }

    // Let the last load settle while audio still runs.
    varnel::test::waitForLoad (p);
    varnel::test::pumpFor (200);

    // The host thread may be waiting for the message thread: keep it running until both stop.
    std::atomic<bool> joined { false };
    std::thread stopper ([&]
                         {
                             // Both loops look at this flag once per pass, so each thread finishes
                             // the block or the save it is in before it ends.
                             running = false;
                             audio.join();
                             host.join();
                             joined = true; });
    varnel::test::pumpUntil ([&]
                             { return joined.load(); },
                             30000);
    // Joined before the test returns, because this thread uses running, joined and both other
    // threads by reference.
    stopper.join();

    // Without enough blocks the two zero counts below would prove nothing.
    EXPECT_GT (audioBlocks.load(), 100);
    EXPECT_EQ (nonFinite.load(), 0);
    EXPECT_EQ (ownAllocations.load(), 0u);
    // No load may still be pending after the wait: a swap lost among the others would show here.
    EXPECT_NE (p.getLoadState(), VarnelProcessor::LoadState::loading);
}
} // namespace
