#pragma once

#include <array>
#include <atomic>
#include <thread>

namespace varnel
{
/** A pointer that any thread may use without a lock, and that one thread at a time
    replaces, returning only once no caller is still using the old target, so that the
    target can go after.

    A use counts itself before it reads the pointer, in the count of the generation it
    saw. Replacing flips the generation and waits for the previous one's count to drain,
    twice: a caller that read the generation just before a flip may still count itself
    in the old one, and newcomers count in the new one, so a stream of callers never
    keeps the replacing thread waiting. Uses are short (one call into a hosted
    parameter), so replacing spins.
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
            , generation (p.generation.load())
        {
            owner.callersInside[(size_t) generation].fetch_add (1);
            target = owner.pointer.load();
        }

        ~Use() { owner.callersInside[(size_t) generation].fetch_sub (1); }

        Use (const Use&) = delete;
        Use& operator= (const Use&) = delete;

        Target* get() const noexcept { return target; }
        Target* operator->() const noexcept { return target; }
        explicit operator bool() const noexcept { return target != nullptr; }

    private:
        const CountedPointer& owner;
        const int generation;
        Target* target = nullptr;
    };

    /** Replaces the target; returns once no use of the previous one is in flight. */
    void reset (Target* newTarget) noexcept
    {
        pointer.store (newTarget);

        for (int phase = 0; phase < 2; ++phase)
        {
            const auto previous = generation.load();
            generation.store (1 - previous);

            for (int spins = 0; callersInside[(size_t) previous].load() != 0; ++spins)
                if (spins > 64)
                    std::this_thread::yield();
        }
    }

    void clear() noexcept { reset (nullptr); }

    Target* peek() const noexcept { return pointer.load(); }

private:
    std::atomic<Target*> pointer { nullptr };
    std::atomic<int> generation { 0 };
    mutable std::array<std::atomic<int>, 2> callersInside {};
};
} // namespace varnel
