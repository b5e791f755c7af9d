#pragma once

#include <algorithm>
#include <chrono>
#include <functional>
#include <vector>

namespace varnel::bench
{
/** Median nanoseconds per call of a function, over several timed batches. */
inline double nanosPerCall (const std::function<void()>& call, int callsPerBatch, int batches = 15)
{
    for (int i = 0; i < callsPerBatch; ++i)
        call();

    std::vector<double> times;

    for (int b = 0; b < batches; ++b)
    {
        const auto start = std::chrono::steady_clock::now();

        for (int i = 0; i < callsPerBatch; ++i)
            call();

        const auto end = std::chrono::steady_clock::now();
        times.push_back (std::chrono::duration<double, std::nano> (end - start).count() / callsPerBatch);
    }

    std::sort (times.begin(), times.end());
    return times[times.size() / 2];
}
} // namespace varnel::bench
