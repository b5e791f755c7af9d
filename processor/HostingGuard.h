#pragma once

#include "threads/ThreadChecks.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <mutex>
#include <optional>
#include <thread>

namespace varnel
{
/** The one way into the hosted instances and the plug-in formats, for every thread
    but the audio thread.

    The LV2 format's world is not thread-safe, and hosts prepare and release from
    their own threads while loads run on the message thread, so every call that
    creates, prepares, releases, deletes, saves or restores a hosted instance, or
    reads a format, holds this. The framework's hosts also work on the message thread
    by themselves, so while instances are live a non-message thread takes the message
    thread first: the order is always message thread, then this. The lock is one for
    the whole process, since all processors use one LV2 world (SharedLv2Format).
*/
class HostingGuard
{
public:
    /** Set (under the guard) while there are live instances. */
    void setNeedsMessageThread (bool needs) noexcept { needsMessageThread.store (needs); }

    class Scoped
    {
    public:
        explicit Scoped (HostingGuard& g)
            : guard (g)
        {
            auto* mm = juce::MessageManager::getInstanceWithoutCreating();
            const auto offMessageThread = mm != nullptr && ! mm->isThisTheMessageThread() && ! mm->currentThreadHasLockedMessageManager();

            for (;;)
            {
                if (offMessageThread && guard.needsMessageThread.load() && ! messageThread.has_value())
                    messageThread.emplace();

                lockProcess();

                // What is hosted may have changed while we waited; look again under the guard.
                if (! offMessageThread || messageThread.has_value() || ! guard.needsMessageThread.load())
                    break;

                unlockProcess();
            }
        }

        ~Scoped() { unlockProcess(); }

        Scoped (const Scoped&) = delete;
        Scoped& operator= (const Scoped&) = delete;

    private:
        HostingGuard& guard;
        std::optional<juce::MessageManagerLock> messageThread;
    };

    /** For the checks of work that runs under the guard. */
    bool isHeldByThisThread() const noexcept { return holder().load() == std::this_thread::get_id(); }

private:
    // One for the whole process: the processors share one LV2 world.
    static std::recursive_mutex& processMutex()
    {
        static std::recursive_mutex mutex;
        return mutex;
    }

    static std::atomic<std::thread::id>& holder() noexcept
    {
        static std::atomic<std::thread::id> id {};
        return id;
    }

    // Changed only by the thread holding the mutex.
    static int& depth() noexcept
    {
        static int levels = 0;
        return levels;
    }

    static void lockProcess()
    {
        processMutex().lock();

        if (depth()++ == 0)
            holder().store (std::this_thread::get_id());
    }

    static void unlockProcess()
    {
        if (--depth() == 0)
            holder().store (std::thread::id());

        processMutex().unlock();
    }

    std::atomic<bool> needsMessageThread { false };
};
} // namespace varnel
