/*
 * Replaces the global operator new and delete so that allocations made through them can be
 * counted. The forms of new end in one of two helpers, which raise a per-thread count while
 * counting is on and then take the memory from malloc or aligned_alloc. free() accepts blocks from
 * either, so the delete overloads need no bookkeeping. A test calls start(), runs the code to
 * measure, then calls stop() on the same thread for the total.
 */
#include "AllocationCounter.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace
{
// Per thread, so that the framework's own threads do not count.
thread_local bool counting = false;
thread_local std::size_t count = 0;

void* allocate (std::size_t size)
{
    if (counting)
        ++count;

    // malloc (0) may return null, which would be taken for running out of memory.
    if (auto* p = std::malloc (size == 0 ? 1 : size))
        return p;

    throw std::bad_alloc();
}

void* allocateAligned (std::size_t size, std::align_val_t alignment)
{
    if (counting)
        ++count;

    const auto a = static_cast<std::size_t> (alignment);

    // aligned_alloc wants a multiple of the alignment: 100 bytes at 64 become 128.
    if (auto* p = std::aligned_alloc (a, (size + a - 1) / a * a))
        return p;

    throw std::bad_alloc();
}
} // namespace

void* operator new (std::size_t size)
{
    return allocate (size);
}
void* operator new[] (std::size_t size)
{
    return allocate (size);
}
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    // An exception leaving a noexcept function would end the process.
    try
    {
        return allocate (size);
    }
    catch (...)
    {
        return nullptr;
    }
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    try
    {
        return allocate (size);
    }
    catch (...)
    {
        return nullptr;
    }
}
void* operator new (std::size_t size, std::align_val_t a)
{
    return allocateAligned (size, a);
}
void* operator new[] (std::size_t size, std::align_val_t a)
{
    return allocateAligned (size, a);
}
void operator delete (void* p) noexcept
{
    std::free (p);
}
void operator delete[] (void* p) noexcept
{
    std::free (p);
}
void operator delete (void* p, std::size_t) noexcept
{
    std::free (p);
}
void operator delete[] (void* p, std::size_t) noexcept
{
    std::free (p);
}
void operator delete (void* p, std::align_val_t) noexcept
{
    std::free (p);
}
void operator delete[] (void* p, std::align_val_t) noexcept
{
    std::free (p);
}
void operator delete (void* p, std::size_t, std::align_val_t) noexcept
{
    std::free (p);
}
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept
{
    std::free (p);
}

namespace varnel::test
{
void AllocationCounter::start() noexcept
{
    // A second start() drops the count so far, so measurements do not nest.
    count = 0;
    counting = true;
}

std::size_t AllocationCounter::stop() noexcept
{
    counting = false;
    return count;
}
} // namespace varnel::test
