#include "DelayLine.h"

#include <algorithm>
#include <cstring>

namespace varnel
{
void DelayLine::prepare()
{
    ring.assign ((size_t) size, 0.0f);
    writeIndex = 0;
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

void DelayLine::write (const float* source, int n) noexcept
{
    if (ring.empty())
        return;

    const auto first = std::min (n, size - writeIndex);
    std::memcpy (ring.data() + writeIndex, source, sizeof (float) * (size_t) first);
    std::memcpy (ring.data(), source + first, sizeof (float) * (size_t) (n - first));
    commit (n);
}

float* DelayLine::nextSpan (int n) noexcept
{
    return ring.empty() || n > size - writeIndex ? nullptr : ring.data() + writeIndex;
}

void DelayLine::commit (int n) noexcept
{
    writeIndex = (writeIndex + n) & (size - 1);
    history = (int) std::min ((long long) size, (long long) history + n);
}

void DelayLine::read (float* dest, int from, int n) const noexcept
{
    const auto first = std::min (n, size - from);
    std::memcpy (dest, ring.data() + from, sizeof (float) * (size_t) first);
    std::memcpy (dest + first, ring.data(), sizeof (float) * (size_t) (n - first));
}

void DelayLine::process (float* data, int n, int d) noexcept
{
    if (ring.empty() || n <= 0)
        return;

    d = std::clamp (d, 0, maxDelay);

    if (d == 0)
    {
        write (data, n);
        return;
    }

    // Outputs that reach back before the kept history are silence.
    const auto unknown = std::clamp (d - history, 0, n);

    // Each sample's read happens before the writes that follow it, so within a
    // piece the old contents are taken out before the piece is written.
    constexpr int piece = 256;
    float old[piece];

    for (int done = 0; done < n;)
    {
        const auto m = std::min (piece, n - done);
        read (old, (writeIndex - d) & (size - 1), m);
        write (data + done, m);

        // Samples delayed by less than the piece come from the piece itself.
        if (d < m)
            std::memmove (old + d, data + done, sizeof (float) * (size_t) (m - d));

        std::memcpy (data + done, old, sizeof (float) * (size_t) m);
        done += m;
    }

    std::fill (data, data + unknown, 0.0f);
}
} // namespace varnel
