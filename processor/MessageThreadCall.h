#pragma once

#include <juce_events/juce_events.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace varnel
{
/** Calls that must run on the message thread, made for other threads with a bounded
    wait instead of a lock on it.

    A MessageManagerLock stops the message thread for as long as it is held, so a host
    thread asking for one text after another keeps it serving those locks back to back.
    A call posted instead is one short message among the others, and the caller waits
    for it at most `patience`, then answers nothing. The message thread and a thread
    holding it call at once.

    A call that ran out of time still runs later; until it has, the message thread is
    known to be busy and later calls answer nothing at once, so a host asking for many
    texts meanwhile waits once, not once each. That is one fact for the process, which
    has one message thread. Calls still queued when this goes do nothing.
*/
class MessageThreadCall
{
public:
    explicit MessageThreadCall (std::chrono::milliseconds patienceToUse)
        : patience (patienceToUse)
    {
    }

    ~MessageThreadCall()
    {
        // Waits for a call that is running, which uses what its owner holds.
        const std::lock_guard<std::mutex> sl (life->lock);
        life->alive = false;
    }

    MessageThreadCall (const MessageThreadCall&) = delete;
    MessageThreadCall& operator= (const MessageThreadCall&) = delete;

    template <typename Result>
    std::optional<Result> call (const std::function<Result()>& fn) const
    {
        auto* mm = juce::MessageManager::getInstanceWithoutCreating();

        if (mm == nullptr || mm->isThisTheMessageThread() || mm->currentThreadHasLockedMessageManager())
            return fn();

        if (busy().load())
            return std::nullopt;

        auto reply = std::make_shared<Reply<Result>>();
        const auto posted = juce::MessageManager::callAsync ([lifeline = life, reply, fn]
                                                             {
                                                                 std::optional<Result> result;

                                                                 {
                                                                     const std::lock_guard<std::mutex> sl (lifeline->lock);

                                                                     if (lifeline->alive)
                                                                         result = fn();
                                                                 }

                                                                 reply->deliver (std::move (result)); });

        if (! posted)
            return std::nullopt;

        return reply->await (patience);
    }

    /** Whether a call that ran out of time has yet to run (any thread). */
    static bool messageThreadIsBusy() noexcept { return busy().load(); }

private:
    struct Life
    {
        std::mutex lock;
        bool alive = true;
    };

    template <typename Result>
    struct Reply
    {
        void deliver (std::optional<Result>&& result)
        {
            const std::lock_guard<std::mutex> sl (lock);
            value = std::move (result);
            done = true;

            if (abandoned)
                busy().store (false);

            ready.notify_all();
        }

        std::optional<Result> await (std::chrono::milliseconds patience)
        {
            std::unique_lock<std::mutex> sl (lock);

            if (ready.wait_for (sl, patience, [this]
                                { return done; }))
                return std::move (value);

            // Marked under the lock, so that the late run clears it and nothing else does.
            abandoned = true;
            busy().store (true);
            return std::nullopt;
        }

        std::mutex lock;
        std::condition_variable ready;
        std::optional<Result> value;
        bool done = false, abandoned = false;
    };

    static std::atomic<bool>& busy() noexcept
    {
        static std::atomic<bool> flag { false };
        return flag;
    }

    const std::chrono::milliseconds patience;
    std::shared_ptr<Life> life = std::make_shared<Life>();
};
} // namespace varnel
