#pragma once

#include "threads/ThreadChecks.h"

#include <atomic>
#include <mutex>
#include <thread>

namespace varnel
{
/** A mutex that knows which thread holds it, so that work documented as "under" a lock,
    or as never under it, can check so at entry. */
class CheckedMutex
{
public:
    CheckedMutex() = default;

    void lock()
    {
        mutex.lock();
        holder.store (std::this_thread::get_id());
    }

    bool try_lock()
    {
        if (! mutex.try_lock())
            return false;

        holder.store (std::this_thread::get_id());
        return true;
    }

    void unlock()
    {
        holder.store (std::thread::id {});
        mutex.unlock();
    }

    /** Only the holder stores its own id, so no other thread can read a false yes. */
    bool isHeldByThisThread() const noexcept { return holder.load() == std::this_thread::get_id(); }

private:
    std::mutex mutex;
    std::atomic<std::thread::id> holder {};

    JUCE_DECLARE_NON_COPYABLE (CheckedMutex)
};

namespace threadChecks
{
/** Strictly on the message thread: without one, no thread is. */
inline bool onMessageThreadOnly() noexcept
{
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    return mm != nullptr && (mm->isThisTheMessageThread() || mm->currentThreadHasLockedMessageManager());
}
} // namespace threadChecks
} // namespace varnel

/** Work that may wait for a whole read of the disk: never the message thread. */
#define VARNEL_CHECK_NOT_MESSAGE_THREAD() \
    VARNEL_CHECK_THREAD (! ::varnel::threadChecks::onMessageThreadOnly(), "called on the message thread")
/** Work "under" a lock: the calling thread holds it. */
#define VARNEL_CHECK_LOCK_HELD(mutex) \
    VARNEL_CHECK_THREAD ((mutex).isHeldByThisThread(), #mutex " not held")
/** Work that must not hold a lock (a file read, a lock taken in the other order). */
#define VARNEL_CHECK_LOCK_NOT_HELD(mutex) \
    VARNEL_CHECK_THREAD (! (mutex).isHeldByThisThread(), #mutex " held")
