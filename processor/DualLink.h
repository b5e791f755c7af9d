#pragma once

#include <atomic>

namespace varnel
{
/** Whether an edit on one Dual mono instance is applied to the other as well, shared
    by all proxies. Any thread reads it, the audio thread included: atomics only.

    Restoring settings into the live instances holds it off, so the instances' own
    reports of what they restored are not taken for edits.
*/
class DualLink
{
public:
    bool isOn() const noexcept { return on.load (std::memory_order_relaxed); }

    /** Answers whether the setting changed. */
    bool setOn (bool shouldBeOn) noexcept { return on.exchange (shouldBeOn) != shouldBeOn; }

    /** On and not held: edits follow. */
    bool isActive() const noexcept { return isOn() && holds.load (std::memory_order_relaxed) == 0; }

    class Hold
    {
    public:
        explicit Hold (DualLink& l) noexcept
            : link (l)
        {
            link.holds.fetch_add (1);
        }
        ~Hold() { link.holds.fetch_sub (1); }
        Hold (const Hold&) = delete;
        Hold& operator= (const Hold&) = delete;

    private:
        DualLink& link;
    };

    /** A follower changed off the message thread; the host hears of it there. */
    void noteHostCopiesBehind() noexcept { hostCopiesBehind.store (true, std::memory_order_release); }
    bool takeHostCopiesBehind() noexcept { return hostCopiesBehind.exchange (false, std::memory_order_acquire); }

private:
    std::atomic<bool> on { false };
    std::atomic<int> holds { 0 };
    std::atomic<bool> hostCopiesBehind { false };
};
} // namespace varnel
