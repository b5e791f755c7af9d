#include "remote/Futex.h"

#include <cerrno>
#include <climits>
#include <ctime>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace varnel::remote
{
namespace
{
// Shared futexes (no FUTEX_PRIVATE_FLAG): the word lives in a mapping of two processes.
long futex (std::atomic<std::uint32_t>& word, int op, std::uint32_t value, const timespec* timeout, std::uint32_t mask) noexcept
{
    return syscall (SYS_futex, reinterpret_cast<std::uint32_t*> (&word), op, value, timeout, nullptr, mask);
}
} // namespace

void futexWake (std::atomic<std::uint32_t>& word) noexcept
{
    futex (word, FUTEX_WAKE, INT_MAX, nullptr, 0);
}

std::int64_t monotonicNanos() noexcept
{
    timespec now {};
    clock_gettime (CLOCK_MONOTONIC, &now);
    return (std::int64_t) now.tv_sec * 1'000'000'000 + now.tv_nsec;
}

WaitResult futexWaitUntil (std::atomic<std::uint32_t>& word, std::uint32_t expected, std::int64_t deadlineNanos) noexcept
{
    if (deadlineNanos < 0)
    {
        futex (word, FUTEX_WAIT_BITSET, expected, nullptr, FUTEX_BITSET_MATCH_ANY);
        return WaitResult::woken;
    }

    // FUTEX_WAIT_BITSET takes an absolute time on the monotonic clock: no need to
    // work out what is left after a spurious wake.
    const timespec deadline { (time_t) (deadlineNanos / 1'000'000'000), (long) (deadlineNanos % 1'000'000'000) };

    if (futex (word, FUTEX_WAIT_BITSET, expected, &deadline, FUTEX_BITSET_MATCH_ANY) == -1 && errno == ETIMEDOUT)
        return WaitResult::timedOut;

    return WaitResult::woken;
}
} // namespace varnel::remote
