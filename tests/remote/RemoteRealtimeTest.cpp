// The host's audio thread, with a plug-in in a helper, allocates nothing and makes no system
// call but the futex wake and wait: whether the helper answers, is late or is dead.
#include "RemoteRig.h"

#include "fixtures/FixtureVariants.h"
#include "support/AllocationCounter.h"

#include <csignal>
#include <cstddef>
#include <iostream>
#include <linux/filter.h>
#include <sched.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <ucontext.h>

namespace varnel::test
{
namespace
{
// Holds the number of the last call trapped while measuring. It keeps its value from run to run,
// so it means something only when forbiddenCalls is above zero.
std::atomic<long> forbiddenCall { -1 };
std::atomic<bool> measuring { false };
std::atomic<int> forbiddenCalls { 0 };

// SIGSYS arrives in place of the refused call, on the thread that made it. Writing -ENOSYS to RAX,
// the x86-64 return register, makes the call look unsupported, so the thread carries on and later
// calls are counted too.
void onForbiddenCall (int, siginfo_t* info, void* context)
{
    // The calls a thread makes as it ends are no business of the audio path's.
    if (measuring.load())
    {
        forbiddenCall.store (info->si_syscall);
        forbiddenCalls.fetch_add (1);
    }

    static_cast<ucontext_t*> (context)->uc_mcontext.gregs[REG_RAX] = -ENOSYS;
}

/** Runs `work` on a thread of its own that the kernel lets make no system call but futex
    (and what a thread needs to end), counting allocations; returns both counts. */
std::pair<std::size_t, int> onAudioThread (const std::function<void()>& work)
{
    struct sigaction action
    {
    }, previous {};
    action.sa_sigaction = onForbiddenCall;
    action.sa_flags = SA_SIGINFO;
    // The handler belongs to the whole process, so it goes in before the thread starts, and the
    // old one comes back after the join.
    sigaction (SIGSYS, &action, &previous);
    forbiddenCalls = 0;
    std::size_t allocations = 0;

    std::thread audio ([&]
                       {
                           // Without this, the kernel refuses a seccomp filter from an
                           // unprivileged process.
                           prctl (PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0);
                           // A matching jump skips that many instructions after itself: futex
                           // skips 4 and madvise 1, both landing on ALLOW, while no match falls
                           // through to TRAP. Another call in the list lengthens the jumps above
                           // it. rt_sigreturn has to pass because the signal handler returns
                           // through it.
                           sock_filter filter[] = {
                               BPF_STMT (BPF_LD | BPF_W | BPF_ABS, (std::uint32_t) offsetof (seccomp_data, nr)),
                               BPF_JUMP (BPF_JMP | BPF_JEQ | BPF_K, SYS_futex, 4, 0),
                               BPF_JUMP (BPF_JMP | BPF_JEQ | BPF_K, SYS_rt_sigreturn, 3, 0),
                               BPF_JUMP (BPF_JMP | BPF_JEQ | BPF_K, SYS_exit, 2, 0),
                               BPF_JUMP (BPF_JMP | BPF_JEQ | BPF_K, SYS_madvise, 1, 0), // a thread's stack, as it ends
                               BPF_STMT (BPF_RET | BPF_K, SECCOMP_RET_TRAP),
                               BPF_STMT (BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
                           };
                           sock_fprog program { (unsigned short) std::size (filter), filter };

                           // The filter covers the calling thread and cannot be taken off again,
                           // hence a new thread for each run.
                           if (prctl (PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0)
                           {
                               // With no filter nothing would be trapped and the count would stay
                               // 0, which reads as a pass; -1000 makes the test's comparison with
                               // 0 fail.
                               forbiddenCalls = -1000;
                               return;
                           }

                           // Lowered again before the thread ends, so calls trapped during its
                           // exit still get -ENOSYS but are not counted.
                           measuring = true;
                           ScopedAllocationCount count;
                           work();
                           allocations = count.finish();
                           measuring = false; });
    audio.join();
    sigaction (SIGSYS, &previous, nullptr);
    return { allocations, forbiddenCalls.load() };
}
} // namespace

TEST (RemoteRealtime, TheAudioThreadOnlyWakesAndWaits)
{
    struct Case
    {
        const char* what;
        const char* fixture;
        bool hang, kill;
    };

    for (const auto& c : { Case { "answered", "Fixture Fault", false, false },
                           Case { "late, the helper hanging", "Fixture Fault", true, false },
                           Case { "the helper dead", "Fixture Fault", false, true } })
    {
        SCOPED_TRACE (c.what);
        auto options = helperOptions();
        // About a billion late blocks, a limit the 300 blocks played below cannot reach.
        options.lateBlocksBeforeHang = 1 << 30;
        RemoteRig rig;
        ASSERT_TRUE (rig.start (faultFixture(), options)) << rig.error;
        auto& instance = *rig.instance;
        prepare (instance, 2, 48000.0, 64, false);
        juce::AudioBuffer<float> buffer (2, 64);
        juce::MidiBuffer midi;
        // One block goes through before the counting starts, so whatever the first call sets up is
        // not measured.
        instance.processBlock (buffer, midi);

        if (c.hang)
            parameterNamed (instance, "Fault")->setValue (1.0f);

        // SIGKILL cannot be caught, so the helper has no chance to tidy up. Waiting until it is
        // seen dead means the measured blocks meet a dead helper, not one still dying.
        if (c.kill)
        {
            ::kill (rig.helper->getProcessId(), SIGKILL);
            ASSERT_TRUE (waitUntil ([&]
                                    { return ! rig.helper->isAlive(); }));
        }

        auto& params = instance.getParameters();
        const auto lateBefore = instance.getLateBlocks();
        const auto [allocations, calls] = onAudioThread ([&]
                                                         {
                                                             // The 300 rounds go over the first four parameters,
                                                             // 75 times each, handing back the value just read:
                                                             // the setter runs without a new value being chosen.
                                                             for (int i = 0; i < 300; ++i)
                                                             {
                                                                 // As the proxies do on the audio thread.
                                                                 params[i % 4]->setValue (params[i % 4]->getValue());
                                                                 instance.processBlock (buffer, midi);
                                                             } });

        EXPECT_EQ (allocations, 0u);
        EXPECT_EQ (calls, 0) << "system call " << forbiddenCall.load();

        if (c.hang)
        {
            // An exact match shows that the hang took hold: had the helper answered even one block
            // in time, the difference would be below 300.
            EXPECT_EQ (instance.getLateBlocks() - lateBefore, 300u);
        }
        else if (! c.kill)
        {
            EXPECT_TRUE (rig.helper->isAlive());
        }
    }
}

// A host's threads at once: the audio thread plays while others automate, save and ask for
// texts; the plug-in passes its audio unchanged, so every block, answered or late, is the input.
TEST (RemoteRealtime, PlaysWhileTheHostsOtherThreadsCall)
{
    auto options = helperOptions();
    options.lateBlocksBeforeHang = 1 << 30;
    RemoteRig rig;
    ASSERT_TRUE (rig.start (describeVst3 (fixturePath ("Fixture Many")), options)) << rig.error;
    auto& instance = *rig.instance;
    prepare (instance, 2, 48000.0, 128, false);

    std::atomic<bool> playing { true };
    std::atomic<int> states { 0 }, texts { 0 }, edits { 0 };
    const auto& params = instance.getParameters();
    // Nothing may leave the test between here and the joins: destroying a thread that is still
    // joinable ends the process. So differences are gathered in `worst` and checked afterwards,
    // not asserted in the loop.
    std::vector<std::thread> others;

    others.emplace_back ([&]
                         {
                             juce::Random random (7);

                             while (playing)
                             {
                                 params[random.nextInt (params.size())]->setValue (random.nextFloat());
                                 ++edits;
                             } });
    others.emplace_back ([&]
                         {
                             while (playing)
                             {
                                 juce::MemoryBlock state;
                                 instance.getStateInformation (state);
                                 states += state.getSize() > 0 ? 1 : 0;
                             } });
    others.emplace_back ([&]
                         {
                             while (playing)
                                 texts += params[3]->getText (0.5f, 16).isNotEmpty() ? 1 : 0; });

    const auto input = testSignal (2, 128);
    juce::AudioBuffer<float> buffer (2, 128);
    juce::MidiBuffer midi;
    float worst = 0.0f;

    // Both conditions must be met to stop: with 12 states saved by block 3000, playing goes on
    // until the count reaches 20.
    for (int i = 0; i < 3000 || states.load() < 20; ++i)
    {
        // processBlock works in place, so the input is put back before each block; `true` lets the
        // buffer keep its storage.
        buffer.makeCopyOf (input, true);
        instance.processBlock (buffer, midi);

        for (int ch = 0; ch < 2; ++ch)
            for (int s = 0; s < 128; ++s)
                worst = juce::jmax (worst, std::abs (buffer.getSample (ch, s) - input.getSample (ch, s)));
    }

    playing = false;

    for (auto& t : others)
        t.join();

    EXPECT_TRUE (rig.helper->isAlive());
    EXPECT_EQ (worst, 0.0f);
    EXPECT_GE (states.load(), 20);
    // These counts show that the other threads really got a turn; without them the test could pass
    // with nothing running beside the audio.
    EXPECT_GT (texts.load(), 0);
    EXPECT_GT (edits.load(), 0);

    // The last value each parameter was given reaches the plug-in with the next block.
    buffer.makeCopyOf (input, true);
    // The editing thread has been joined, so no value can change after this block. The state has
    // to be taken after it, or it could miss the last edits.
    instance.processBlock (buffer, midi);
    juce::MemoryBlock state;
    instance.getStateInformation (state);
    RemoteRig check;
    ASSERT_TRUE (check.start (describeVst3 (fixturePath ("Fixture Many")))) << check.error;
    check.instance->setStateInformation (state.getData(), (int) state.getSize());

    for (int i = 0; i < fixture::manyParameters; ++i)
        EXPECT_NEAR (check.instance->getParameters()[i]->getValue(), params[i]->getValue(), 1.0e-6f) << i;
}
} // namespace varnel::test

namespace varnel::test
{
// The helper's audio thread takes the scheduling class and priority of the thread that plays.
TEST (RemoteRealtime, TheHelpersAudioThreadTakesTheHostsScheduling)
{
    struct Case
    {
        int policy, priority;
    };

    // Linux takes only priority 0 for the batch and other policies, and 1 to 99 for FIFO, which an
    // ordinary user may be refused.
    for (const auto& c : { Case { SCHED_BATCH, 0 }, Case { SCHED_FIFO, 7 }, Case { SCHED_OTHER, 0 } })
    {
        SCOPED_TRACE (c.policy);
        RemoteRig rig;
        ASSERT_TRUE (rig.start (describeVst3 (fixturePath ("Fixture Gain")))) << rig.error;
        auto& instance = *rig.instance;
        prepare (instance, 2, 48000.0, 64, false);
        const auto helperThread = (pid_t) rig.helper->shared().audioThreadId.load();
        // An id of 0 means the calling thread to the sched_get calls, so the audio thread would be
        // compared with itself and the test would pass for nothing.
        ASSERT_GT (helperThread, 0);

        std::atomic<bool> allowed { true }, matched { false };
        std::thread audio ([&]
                           {
                               sched_param param {};
                               param.sched_priority = c.priority;

                               if (pthread_setschedparam (pthread_self(), c.policy, &param) != 0)
                               {
                                   allowed = false;
                                   return;
                               }

                               juce::AudioBuffer<float> buffer (2, 64);
                               juce::MidiBuffer midi;
                               // The block is played inside the condition, so every try gives the
                               // helper another block to take the scheduling from before it is
                               // looked at. `matched` keeps the result of the last try.
                               waitUntil ([&]
                                          {
                                              instance.processBlock (buffer, midi);
                                              sched_param now {};
                                              matched = sched_getscheduler (helperThread) == c.policy
                                                        && sched_getparam (helperThread, &now) == 0 && now.sched_priority == c.priority;
                                              return matched.load();
                                          }); });
        audio.join();

        if (! allowed)
        {
            std::cout << "this system does not let a thread take policy " << c.policy << "\n";
            continue;
        }

        EXPECT_TRUE (matched.load());
    }
}
} // namespace varnel::test
