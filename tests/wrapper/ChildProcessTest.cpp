// A finished child process closes its pipe once. The framework starts such processes on
// the plug-in's message thread (desktop settings on Linux): a second close of the same
// number there closes whatever a host thread opened under it in the meantime.
#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>

extern "C" int __real_close (int fd);

namespace
{
std::atomic<int> closesOfClosedNumbers { 0 };
}

// The test binary is linked with --wrap=close: every close the framework makes comes here.
extern "C" int __wrap_close (int fd)
{
    const auto result = __real_close (fd);

    if (result != 0 && errno == EBADF)
        ++closesOfClosedNumbers;

    return result;
}

TEST (ChildProcessPipe, IsClosedOnceWhetherOrNotItsOutputWasRead)
{
    struct Case
    {
        const char* what;
        int streams;
        bool readOutput;
    };

    const Case cases[] = {
        { "output read", juce::ChildProcess::wantStdOut, true },
        { "output and errors read", juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr, true },
        { "output left unread", juce::ChildProcess::wantStdOut, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto before = closesOfClosedNumbers.load();

        {
            juce::ChildProcess child;
            ASSERT_TRUE (child.start ("/bin/echo pipe", c.streams));
            ASSERT_TRUE (child.waitForProcessToFinish (10000));

            if (c.readOutput)
            {
                EXPECT_EQ (child.readAllProcessOutput(), "pipe\n");
            }
        }

        EXPECT_EQ (closesOfClosedNumbers.load(), before);
    }
}
