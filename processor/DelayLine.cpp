#include "DelayLine.h"

#include <algorithm>
#include <cstring>

namespace varnel
{
void DelayLine::prepare()
{
    ring.assign ((size_t) size, 0.0f);
    writeIndex = 0;
    span = follows ? smallestSpan : size;
    history = size;
}

void DelayLine::clear() noexcept
{
    std::fill (ring.begin(), ring.end(), 0.0f);
    history = size;
}

void DelayLine::fill (float value) noexcept
{
    std::fill (ring.begin(), ring.end(), value);
    history = size;
}

void DelayLine::forget() noexcept
{
    history = 0;

    // With nothing kept, the span can start small again.
    if (follows)
        span = smallestSpan;
}

void DelayLine::makeRoomFor (int samples) noexcept
{
    if (! follows || samples <= span)
        return;

    auto grown = span;

    while (grown < samples && grown < size)
        grown *= 2;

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

void DelayLine::write (const float* source, int n, int keep) noexcept
{
    if (ring.empty() || n <= 0)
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
    std::memcpy (ring.data() + at, source, sizeof (float) * (size_t) first);
    std::memcpy (ring.data(), source + first, sizeof (float) * (size_t) (n - first));
    commit (n);
}

float* DelayLine::nextSpan (int n) noexcept
{
    const auto at = writeIndex & (span - 1);
    return ring.empty() || n > span - at ? nullptr : ring.data() + at;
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
    std::memcpy (dest, ring.data() + at, sizeof (float) * (size_t) first);
    std::memcpy (dest + first, ring.data(), sizeof (float) * (size_t) (n - first));
}

void DelayLine::process (float* data, int n, int d) noexcept
{
    if (ring.empty() || n <= 0)
        return;

    d = std::clamp (d, 0, maxDelay);

    if (d == 0)
    {
        write (data, n, 0);
        return;
    }

    // Each piece's reads reach back d samples past the piece written after them.
    constexpr int piece = 256;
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
