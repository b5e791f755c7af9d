// The thread checks themselves: what counts as the audio thread, who holds the hosting
// guard, and that a check on the wrong thread is counted where it happened.
#include "processor/HostedSet.h"
#include "threads/ThreadChecks.h"
#include "processor/VarnelProcessor.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
using namespace varnel;

// The result starts as true, the answer the caller does not want, so a thread that never wrote it
// would fail the test. The join makes it ready to read.
bool onAudioThreadElsewhere()
{
    bool result = true;
    std::thread other ([&]
                       { result = threadChecks::onAudioThread(); });
    other.join();
    return result;
}

TEST (ThreadChecks, TheAudioThreadIsTheOneInsideTheCallback)
{
    EXPECT_FALSE (threadChecks::onAudioThread());

    {
        const threadChecks::AudioCallback outer;
        EXPECT_TRUE (threadChecks::onAudioThread());
        EXPECT_FALSE (onAudioThreadElsewhere());

        {
            // Ends before the outer one does. The mark therefore has to survive an inner scope and
            // cannot simply be cleared when any callback ends.
            const threadChecks::AudioCallback nested;
        }

        EXPECT_TRUE (threadChecks::onAudioThread()) << "a nested callback ended the outer one";
    }

    EXPECT_FALSE (threadChecks::onAudioThread());
}

TEST (ThreadChecks, TheGuardKnowsWhichThreadHoldsIt)
{
    HostingGuard guard;
    EXPECT_FALSE (guard.isHeldByThisThread());

    {
        const HostingGuard::Scoped outer (guard);
        // The same thread takes the guard a second time, so it has to be recursive: a plain lock
        // would block here for good.
        const HostingGuard::Scoped nested (guard);
        EXPECT_TRUE (guard.isHeldByThisThread());

        // Starts as true for the same reason as above: only an answer from the other thread can
        // turn it to false.
        bool heldElsewhere = true;
        std::thread other ([&]
                           { heldElsewhere = guard.isHeldByThisThread(); });
        other.join();
        EXPECT_FALSE (heldElsewhere);
    }

    EXPECT_FALSE (guard.isHeldByThisThread());
}

TEST (ThreadChecks, ACheckOnTheWrongThreadIsCountedWithItsPlace)
{
    struct Case
    {
        const char* what;
        std::function<void()> call;
    };

    HostingGuard guard;
    // Each call makes exactly one violation. The checks are written out in this file because the
    // recorded place is that of the check itself, and the file name is compared below.
    const Case cases[] = {
        { "the audio thread's check, elsewhere", []
          { VARNEL_CHECK_AUDIO_THREAD(); } },
        { "a blocking call on the audio thread", []
          {
              const threadChecks::AudioCallback audio;
              VARNEL_CHECK_NOT_AUDIO_THREAD();
          } },
        { "work under the guard without it", [&guard]
          { VARNEL_CHECK_GUARD_HELD (guard); } },
        { "the message thread's work on another thread", []
          {
              std::thread other ([]
                                 { VARNEL_CHECK_MESSAGE_THREAD(); });
              // Joined inside the call, so the violation is counted before the loop reads the
              // number.
              other.join();
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Starts each case from zero, so both the count and the first place belong to this case
        // alone.
        threadChecks::resetViolations();
        c.call();
        EXPECT_EQ (threadChecks::violations(), 1);
        EXPECT_STREQ (juce::File (threadChecks::firstViolation().file).getFileName().toRawUTF8(), "ThreadChecksTest.cpp");
    }

    // The opposite case: the same checks on the right thread, or with the guard held, must add
    // nothing.
    threadChecks::resetViolations();
    VARNEL_CHECK_MESSAGE_THREAD();
    {
        const HostingGuard::Scoped held (guard);
        VARNEL_CHECK_GUARD_HELD (guard);
    }
    EXPECT_EQ (threadChecks::violations(), 0) << "a check on the right thread was counted";
}
} // namespace
