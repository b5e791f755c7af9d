#pragma once

#include <atomic>
#include <thread>

namespace varnel
{
/** The spin lock between the audio thread and whoever changes the live instances.

    The audio thread only ever tries it; the message and control threads spin,
    which is short because the audio thread holds it for one hosted block at most.
*/
class InstanceLock
{
public:
    bool tryEnter() noexcept
    {
        int expected = 0;
        return state.compare_exchange_strong (expected, 1, std::memory_order_acquire);
    }

    void enter() noexcept
    {
        for (int spins = 0; ! tryEnter(); ++spins)
            if (spins > 64)
                std::this_thread::yield();
    }

    void exit() noexcept { state.store (0, std::memory_order_release); }

    class Scoped
    {
    public:
        explicit Scoped (InstanceLock& l) noexcept
            : lock (l)
        {
            lock.enter();
        }
        ~Scoped() { lock.exit(); }
        Scoped (const Scoped&) = delete;
        Scoped& operator= (const Scoped&) = delete;

    private:
        InstanceLock& lock;
    };

private:
    std::atomic<int> state { 0 };
};
} // namespace varnel
