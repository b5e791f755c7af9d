#pragma once

#include <juce_events/juce_events.h>

#include <atomic>
#include <mutex>
#include <optional>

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

                processMutex().lock();

                // What is hosted may have changed while we waited; look again under the guard.
                if (! offMessageThread || messageThread.has_value() || ! guard.needsMessageThread.load())
                    break;

                processMutex().unlock();
            }
        }

        ~Scoped() { processMutex().unlock(); }

        Scoped (const Scoped&) = delete;
        Scoped& operator= (const Scoped&) = delete;

    private:
        HostingGuard& guard;
        std::optional<juce::MessageManagerLock> messageThread;
    };

private:
    // One for the whole process: the processors share one LV2 world.
    static std::recursive_mutex& processMutex()
    {
        static std::recursive_mutex mutex;
        return mutex;
    }

    std::atomic<bool> needsMessageThread { false };
};
} // namespace varnel
