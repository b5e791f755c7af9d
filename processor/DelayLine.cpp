#include "DelayLine.h"

#include <algorithm>
#include <cstring>

namespace varnel
{
DelayLine::~DelayLine()
{
    delete pending.exchange (nullptr);
    freeRetired();
}

int DelayLine::capacityFor (int delay) noexcept
{
    const auto needed = std::clamp (delay, 0, maxDelay) + piece;
    auto c = smallestSpan;

    while (c < needed && c < size)
        c *= 2;

    return c;
}

void DelayLine::freeRetired() noexcept
{
    for (auto* r = retired.exchange (nullptr); r != nullptr;)
    {
        auto* next = r->next;
        delete r;
        r = next;
    }
}

void DelayLine::prepare (int delay)
{
    delete pending.exchange (nullptr);
    freeRetired();
    live = std::make_unique<Ring>();
    live->samples.assign ((size_t) capacityFor (delay), 0.0f);
    ring = live->samples.data();
    capacity = reserved = (int) live->samples.size();
    writeIndex = 0;
    span = follows ? std::min (smallestSpan, capacity) : capacity;
    history = size;
}

void DelayLine::reserve (int delay)
{
    freeRetired();
    const auto wanted = capacityFor (delay);

    if (reserved == 0 || wanted <= reserved)
        return;

    // Zeroed here, so that what the audio thread does not move across is silence.
    auto grown = std::make_unique<Ring>();
    grown->samples.assign ((size_t) wanted, 0.0f);
    delete pending.exchange (grown.release(), std::memory_order_acq_rel);
    reserved = wanted;
}

void DelayLine::update() noexcept
{
    if (pending.load (std::memory_order_relaxed) != nullptr)
        if (auto* grown = pending.exchange (nullptr, std::memory_order_acquire))
            takeUp (grown);
}

void DelayLine::takeUp (Ring* grown) noexcept
{
    // The first span samples keep their places in a larger ring.
    std::memcpy (grown->samples.data(), ring, sizeof (float) * (size_t) span);
    const auto oldSpan = span;
    const auto edge = ring[(size_t) ((writeIndex - std::min (history, oldSpan)) & (oldSpan - 1))];

    // Handed back to be freed off the audio thread: only this thread adds to the list.
    auto* old = live.release();
    old->next = retired.exchange (nullptr, std::memory_order_acq_rel);
    retired.store (old, std::memory_order_release);

    live.reset (grown);
    ring = grown->samples.data();
    capacity = (int) grown->samples.size();

    if (follows)
        return;

    // A line that does not follow its delay cycles through all of it; what lies before
    // what it held reads as the oldest value held.
    const auto kept = std::min (history, oldSpan);
    growSpan (capacity);

    for (int j = kept + 1; j <= capacity; ++j)
        ring[(size_t) ((writeIndex - j) & (capacity - 1))] = edge;

    history = size;
}

void DelayLine::clear() noexcept
{
    update();
    std::fill (ring, ring + capacity, 0.0f);
    history = size;
}

void DelayLine::fill (float value) noexcept
{
    update();
    std::fill (ring, ring + capacity, value);
    history = size;
}

void DelayLine::growSpan (int samples) noexcept
{
    auto grown = span;

    while (grown < samples && grown < capacity)
        grown *= 2;

    if (grown == span)
        return;

    // A kept sample's place in the larger span is either where it is or beyond the
    // old span, where nothing kept lies: moved one by one, none is overwritten.
    const auto kept = std::min (history, span);

    for (int j = 1; j <= kept; ++j)
    {
        const auto t = writeIndex - j;
        const auto from = t & (span - 1), to = t & (grown - 1);

        if (from != to)
            ring[(size_t) to] = ring[(size_t) from];
    }

    history = kept;
    span = grown;
}

void DelayLine::makeRoomFor (int samples) noexcept
{
    if (follows && samples > span)
        growSpan (samples);
}

void DelayLine::write (const float* source, int n, int keep) noexcept
{
    update();

    if (ring == nullptr || n <= 0)
        return;

    makeRoomFor (std::clamp (keep, 0, maxDelay) + n);
    put (source, n);
}

void DelayLine::put (const float* source, int n) noexcept
{
    // Of more than the span, only the last span samples stay.
    if (n > span)
    {
        writeIndex = (writeIndex + n - span) & (size - 1);
        source += n - span;
        n = span;
    }

    const auto at = writeIndex & (span - 1);
    const auto first = std::min (n, span - at);
    std::memcpy (ring + at, source, sizeof (float) * (size_t) first);
    std::memcpy (ring, source + first, sizeof (float) * (size_t) (n - first));
    commit (n);
}

float* DelayLine::nextSpan (int n) noexcept
{
    update();
    const auto at = writeIndex & (span - 1);
    return ring == nullptr || n > span - at ? nullptr : ring + at;
}

void DelayLine::commit (int n) noexcept
{
    writeIndex = (writeIndex + n) & (size - 1);
    history = (int) std::min ((long long) size, (long long) history + n);
}

void DelayLine::read (float* dest, int from, int n) const noexcept
{
    const auto at = from & (span - 1);
    const auto first = std::min (n, span - at);
    std::memcpy (dest, ring + at, sizeof (float) * (size_t) first);
    std::memcpy (dest + first, ring, sizeof (float) * (size_t) (n - first));
}

void DelayLine::process (float* data, int n, int d) noexcept
{
    update();

    if (ring == nullptr || n <= 0)
        return;

    // A delay the ring was not reserved for reads as far back as it reaches.
    d = std::clamp (d, 0, std::min (maxDelay, capacity));

    if (d == 0)
    {
        write (data, n, 0);
        return;
    }

    // Each piece's reads reach back d samples past the piece written after them.
    makeRoomFor (d + std::min (n, piece));

    // Outputs that reach back before the kept history are silence.
    const auto unknown = std::clamp (d - std::min (history, span), 0, n);

    // Each sample's read happens before the writes that follow it, so within a
    // piece the old contents are taken out before the piece is written.
    float old[piece];

    for (int done = 0; done < n;)
    {
        const auto m = std::min (piece, n - done);
        read (old, (writeIndex - d) & (size - 1), m);
        put (data + done, m);

        // Samples delayed by less than the piece come from the piece itself.
        if (d < m)
            std::memmove (old + d, data + done, sizeof (float) * (size_t) (m - d));

        std::memcpy (data + done, old, sizeof (float) * (size_t) m);
        done += m;
    }

    std::fill (data, data + unknown, 0.0f);
}
} // namespace varnel
