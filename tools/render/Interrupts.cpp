#include "Interrupts.h"

#include "HelperWatch.h"

#include <atomic>
#include <csignal>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace varnel::render::interrupts
{
namespace
{
// The render stops at its next block once the helpers are gone; this is only for a
// render stuck elsewhere.
constexpr int kGraceMs = 3000;
constexpr int kInterruptedStatus = 130;

std::atomic<bool> interrupted { false };
std::mutex fileLock;
juce::String unfinished;

void onSignal()
{
    interrupted = true;
    HelperWatch::killAll();
    juce::Thread::sleep (kGraceMs);

    {
        const std::lock_guard<std::mutex> lock (fileLock);

        if (unfinished.isNotEmpty())
            unlink (unfinished.toRawUTF8());
    }

    // Still here: nothing the render owns can be trusted to unwind.
    _exit (kInterruptedStatus);
}
} // namespace

void start()
{
    sigset_t signals;
    sigemptyset (&signals);
    sigaddset (&signals, SIGINT);
    sigaddset (&signals, SIGTERM);
    pthread_sigmask (SIG_BLOCK, &signals, nullptr);

    std::thread ([signals]
                 {
                     int signal = 0;

                     while (sigwait (&signals, &signal) != 0)
                         ;

                     onSignal(); })
        .detach();
}

bool requested() noexcept
{
    return interrupted.load();
}

void setUnfinishedFile (const juce::File& file)
{
    const std::lock_guard<std::mutex> lock (fileLock);
    unfinished = file.getFullPathName();
}
} // namespace varnel::render::interrupts
