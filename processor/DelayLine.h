#pragma once

#include <vector>

namespace varnel
{
/** A fixed ring of 262144 samples delaying a signal by 0 … 262143 samples. Before
    prepare there is no ring: blocks pass through undelayed and nothing is kept.

    Processing a block gives exactly what writing each sample, reading the one
    d samples back and advancing would give, but works in copies the compiler
    turns into wide moves.
*/
class DelayLine
{
public:
    static constexpr int size = 262144;
    static constexpr int maxDelay = size - 1;

    /** Allocates and zeroes the ring; not for the audio thread. */
    void prepare();

    /** Zeroes the ring contents, keeping the write position. */
    void clear() noexcept;

    /** Fills the whole ring with one value. */
    void fill (float value) noexcept;

    /** Delays n samples in place by d samples (limited to 0 … maxDelay). */
    void process (float* data, int n, int d) noexcept;

    /** Writes n samples into the ring without reading anything back. */
    void write (const float* source, int n) noexcept;

    /** Where the next n samples are kept, when they lie in one piece of the ring, or
        null where they would wrap: filled there and then committed, they are as if
        written, without a copy. */
    float* nextSpan (int n) noexcept;

    /** Takes the n samples filled in at nextSpan as written. */
    void commit (int n) noexcept;

    /** Drops the history while nothing needs it, costing nothing. A later delay that
        reaches back past what was written since reads silence there, as from a ring
        zeroed at this moment. */
    void forget() noexcept { history = 0; }

    int getWriteIndex() const noexcept { return writeIndex; }

private:
    void read (float* dest, int from, int n) const noexcept;

    std::vector<float> ring;
    int writeIndex = 0;
    // How many of the latest ring samples are the true past.
    int history = size;
};
} // namespace varnel
