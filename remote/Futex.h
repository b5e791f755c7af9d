#pragma once

#include <atomic>
#include <cstdint>

/** Waking and waiting on a 32-bit word that two processes share. These are the only
    system calls the audio thread makes. */
namespace varnel::remote
{
/** Wakes every waiter on the word. */
void futexWake (std::atomic<std::uint32_t>& word) noexcept;

/** A point on the monotonic clock, in nanoseconds. (The clock is read through the vDSO:
    no system call.) */
std::int64_t monotonicNanos() noexcept;

enum class WaitResult
{
    woken,   // woken, or the word no longer held the value: check it again
    timedOut // the deadline passed
};

/** Waits while the word holds `expected`, until the deadline (monotonicNanos), or for good
    when the deadline is negative. */
WaitResult futexWaitUntil (std::atomic<std::uint32_t>& word, std::uint32_t expected, std::int64_t deadlineNanos) noexcept;
} // namespace varnel::remote
