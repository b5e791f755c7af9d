#pragma once

#include <atomic>
#include <thread>

namespace varnel
{
/** A pointer that any thread may use without a lock, and that one thread replaces,
    returning only once no caller is still using the old target, so that the target
    can go after.

    A use counts itself before it reads the pointer: whoever replaces it then sees the
    caller. Uses are short (one call into a hosted parameter), so replacing spins.
*/
template <typename Target>
class CountedPointer
{
public:
    class Use
    {
    public:
        explicit Use (const CountedPointer& p) noexcept
            : owner (p)
        {
            owner.callersInside.fetch_add (1);
            target = owner.pointer.load();
        }

        ~Use() { owner.callersInside.fetch_sub (1); }

        Use (const Use&) = delete;
        Use& operator= (const Use&) = delete;

        Target* get() const noexcept { return target; }
        Target* operator->() const noexcept { return target; }
        explicit operator bool() const noexcept { return target != nullptr; }

    private:
        const CountedPointer& owner;
        Target* target;
    };

    /** Replaces the target; returns once no use of the previous one is in flight. */
    void reset (Target* newTarget) noexcept
    {
        pointer.store (newTarget);
        waitForCallers();
    }

    /** Clears the target and waits, so that work may be done before the next is set. */
    void clear() noexcept { reset (nullptr); }

    /** Sets a target without waiting: only after clear(), when no use can see an old one. */
    void publish (Target* newTarget) noexcept { pointer.store (newTarget); }

    Target* peek() const noexcept { return pointer.load(); }

private:
    void waitForCallers() const noexcept
    {
        for (int spins = 0; callersInside.load() != 0; ++spins)
            if (spins > 64)
                std::this_thread::yield();
    }

    std::atomic<Target*> pointer { nullptr };
    mutable std::atomic<int> callersInside { 0 };
};
} // namespace varnel
