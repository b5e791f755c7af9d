#pragma once

#include <juce_core/juce_core.h>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace varnel::test
{
/** A latch a fixture waits at (fixtures/FixtureLatch.h), held shut by the test: the test
    learns exactly when the fixture has reached it, and decides when it goes on.

    Set up before the fixture can reach it (the variable is read by the fixture's thread);
    the destructor opens it, so that nothing stays waiting.
*/
class FifoLatch
{
public:
    explicit FifoLatch (const char* variableName)
        : variable (variableName)
    {
        ::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600);
        ::setenv (variable, fifo.getFullPathName().toRawUTF8(), 1);
    }

    ~FifoLatch()
    {
        open();
        ::unsetenv (variable);
    }

    /** Waits until the fixture is at the latch; false if it did not come in time. */
    bool waitUntilReached (int timeoutMs = 20000)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

        // A writer can open without blocking only once a reader is there.
        while (writer < 0)
        {
            writer = ::open (fifo.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);

            if (writer < 0 && juce::Time::getMillisecondCounter() > end)
                return false;

            if (writer < 0)
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }

        return true;
    }

    /** Lets the fixture go on, now and at every later visit: a fixture inside the open
        sees a writer come (the FIFO opened for both ends never blocks), one at the read
        sees the end of the data, and one that comes later finds no FIFO. */
    void open()
    {
        const auto both = ::open (fifo.getFullPathName().toRawUTF8(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        fifo.deleteFile();

        if (writer >= 0)
            ::close (writer);

        if (both >= 0)
            ::close (both);

        writer = -1;
    }

private:
    const char* variable;
    juce::File fifo { juce::File::createTempFile (".latch") };
    int writer = -1;
};
} // namespace varnel::test
