#pragma once

#include <cstddef>

namespace varnel::test
{
/** Counts heap allocations made by the calling thread while counting is on.

    The counting operator new lives in AllocationCounter.cpp; an executable
    that wants it lists that file among its sources.
*/
struct AllocationCounter
{
    static void start() noexcept;
    static std::size_t stop() noexcept;
};

/** Counts allocations for the lifetime of the object. */
class ScopedAllocationCount
{
public:
    ScopedAllocationCount() noexcept { AllocationCounter::start(); }
    std::size_t finish() noexcept { return AllocationCounter::stop(); }
};
} // namespace varnel::test
