// One LV2 world for every processor in the host's process, used from their own threads at once.
#include "ProcessorRig.h"
#include "processor/SharedLv2Format.h"
#include "support/Hosting.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <thread>

using varnel::test::describeByIdentifier;
using varnel::test::loadAndWait;
using varnel::test::ProcessorRig;
using varnel::test::pumpUntil;

// Each processor gets a thread playing its host: it prepares and releases the processor in a loop
// while this thread, which runs the message loop, loads plug-ins into both in turn. Both must
// still make sound afterwards, and the shared format must be gone once the rigs are.
TEST (HostThreads, ProcessorsShareOneLv2WorldAndHostFromTheirOwnThreadsAtOnce)
{
    constexpr const char* kFil4 = "http://gareus.org/oss/lv2/fil4#stereo";
    const auto fil4 = describeByIdentifier ("LV2", kFil4);
    // Held weakly and declared outside the block, so it outlives the rigs without keeping the
    // format alive itself.
    std::weak_ptr<juce::AudioPluginFormat> seen;

    {
        std::array<ProcessorRig, 2> rigs;
        const auto targetOf = [] (ProcessorRig& rig) -> const juce::AudioPluginFormat*
        {
            auto* shared = dynamic_cast<varnel::SharedLv2Format*> (rig.processor->getFormatManager().getFormat (0));
            return shared != nullptr ? &shared->target() : nullptr;
        };

        // Checked for null first, because two null targets would compare as equal.
        ASSERT_NE (targetOf (rigs[0]), nullptr);
        EXPECT_EQ (targetOf (rigs[0]), targetOf (rigs[1]));
        seen = varnel::SharedLv2Format::processFormat();

        for (auto& rig : rigs)
        {
            rig.prepare();
            ASSERT_TRUE (loadAndWait (*rig.processor, fil4, varnel::Mode::stereo));
            ASSERT_EQ (rig.processor->getNumInstances(), 1) << rig.processor->getStatusText();
        }

        // Each processor's host thread rebuilds its instances in the one world while the
        // message thread loads into both.
        std::atomic<bool> running { true };
        std::atomic<int> stopped { 0 }, rounds { 0 };
        std::vector<std::thread> controls;

        for (auto& rig : rigs)
            controls.emplace_back ([&, p = rig.processor.get()]
                                   {
                                       while (running)
                                       {
                                           // Both threads raise the one counter, so the rate a
                                           // processor gets depends on how they interleave.
                                           p->prepareToPlay (rounds % 2 == 0 ? 48000.0 : 44100.0, 256);
                                           p->releaseResources();
                                           ++rounds;
                                           // A host between transport changes, not a loop
                                           // that never lets the message thread in.
                                           std::this_thread::sleep_for (std::chrono::milliseconds (2));
                                       }

                                       ++stopped; });

        // At least 6 loads, then more until the threads have made 40 rounds between them, but 60
        // at most.
        for (int i = 0; i < 60 && (i < 6 || rounds < 40); ++i)
        {
            auto& p = *rigs[(size_t) i % 2].processor;
            // The rig changes with every load and the mode with every second one: loads 0 and 1
            // use mode index 0, loads 2 and 3 index 1.
            p.loadPlugin (fil4, varnel::modeFromIndex ((i / 2) % 2), {}, {}, i % 3 == 0);
            // Not an ASSERT: returning here would destroy threads that are still joinable, which
            // ends the whole process.
            EXPECT_TRUE (varnel::test::waitForLoad (p));
        }

        running = false;
        // The message loop has to keep running until both loops have ended; joining straight away
        // would block it while a thread might still be waiting for it.
        pumpUntil ([&]
                   { return stopped.load() == 2; });

        for (auto& control : controls)
            control.join();

        EXPECT_GE (rounds.load(), 40);

        for (auto& rig : rigs)
        {
            rig.prepare();
            EXPECT_EQ (rig.processor->getStatusText(), "");
            const auto out = rig.run (varnel::test::makeStereoSignal (4800));
            EXPECT_GT (out.getMagnitude (0, 0, 4800), 0.01f);
        }
    }

    // The world goes with the last processor that used it.
    EXPECT_TRUE (seen.expired());
}
