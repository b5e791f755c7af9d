#pragma once

#include <vector>

namespace varnel
{
/** A ring of up to 262144 samples delaying a signal by 0 … 262143 samples. Before
    prepare there is no ring: blocks pass through undelayed and nothing is kept.

    Processing a block gives exactly what writing each sample, reading the one
    d samples back and advancing would give, but works in copies the compiler
    turns into wide moves.

    A line that follows its delay keeps its whole capacity but cycles through only
    the smallest power of two that holds the delay and a block, so that a short
    delay stays in the cache. When a longer delay needs more, it grows in place,
    keeping what it held; a delay that reaches back past that reads silence.
*/
class DelayLine
{
public:
    static constexpr int size = 262144;
    static constexpr int maxDelay = size - 1;

    explicit DelayLine (bool followsDelay = false) noexcept
        : follows (followsDelay)
    {
    }

    /** Allocates and zeroes the ring; not for the audio thread. */
    void prepare();

    /** Zeroes the ring contents, keeping the write position. */
    void clear() noexcept;

    /** Fills the whole ring with one value; for lines that do not follow their delay. */
    void fill (float value) noexcept;

    /** Delays n samples in place by d samples (limited to 0 … maxDelay). */
    void process (float* data, int n, int d) noexcept;

    /** Writes n samples into the ring without reading anything back, keeping enough
        for a later delay of keep samples. */
    void write (const float* source, int n, int keep = maxDelay) noexcept;

    /** Where the next n samples are kept, when they lie in one piece of the ring, or
        null where they would wrap: filled there and then committed, they are as if
        written, without a copy. */
    float* nextSpan (int n) noexcept;

    /** Takes the n samples filled in at nextSpan as written. */
    void commit (int n) noexcept;

    /** Drops the history while nothing needs it, costing nothing. A later delay that
        reaches back past what was written since reads silence there, as from a ring
        zeroed at this moment. */
    void forget() noexcept;

    int getWriteIndex() const noexcept { return writeIndex; }

    /** How many samples the ring cycles through now. */
    int getSpan() const noexcept { return span; }

private:
    static constexpr int smallestSpan = 1024;

    void makeRoomFor (int samples) noexcept;
    void put (const float* source, int n) noexcept;
    void read (float* dest, int from, int n) const noexcept;

    std::vector<float> ring;
    const bool follows;
    // The write position counts samples modulo the capacity; a sample's place in the
    // ring is that count modulo the span, which divides the capacity.
    int writeIndex = 0;
    int span = size;
    // How many of the latest ring samples are the true past.
    int history = size;
};
} // namespace varnel
