#pragma once

#include <atomic>
#include <memory>
#include <vector>

namespace varnel
{
/** A ring delaying a signal by 0 … 262143 samples, holding only what its delay needs.
    Before prepare there is no ring: blocks pass through undelayed and nothing is kept.

    Processing a block gives exactly what writing each sample, reading the one
    d samples back and advancing would give, but works in copies the compiler
    turns into wide moves.

    The ring's capacity is the smallest power of two that holds the delay it was
    prepared or reserved for and a piece of a block. A longer delay is reserved off
    the audio thread: a larger ring is made there, and the audio thread takes it up at
    its next call, moving what it held across, without allocating, locking or waiting.
    It hands the old ring back, to be freed by the next reservation.

    A line that follows its delay cycles through only the smallest power of two that
    holds the delay and a block, so that a short delay stays in the cache; it grows in
    place, keeping what it held, and a delay that reaches back past that reads silence.
    A line that does not follow its delay cycles through its whole capacity; on taking
    up a larger ring, the part before what it held reads as the oldest value it held.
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

    ~DelayLine();

    DelayLine (const DelayLine&) = delete;
    DelayLine& operator= (const DelayLine&) = delete;

    /** Allocates and zeroes a ring for delays up to the given one; not for the audio thread. */
    void prepare (int delay = maxDelay);

    /** Makes sure the ring will hold the given delay: a larger one is made here and
        taken up by the audio thread's next call. Not for the audio thread; a line that
        is not prepared stays so. */
    void reserve (int delay);

    /** Takes up a ring that reserve made, if there is one. The other audio-thread calls
        do this themselves. */
    void update() noexcept;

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
    void forget() noexcept
    {
        history = 0;

        // With nothing kept, the span can start small again.
        if (follows)
            span = capacity < smallestSpan ? capacity : smallestSpan;
    }

    int getWriteIndex() const noexcept { return writeIndex; }

    /** How many samples the ring cycles through now. */
    int getSpan() const noexcept { return span; }

    /** How many samples the ring holds now. */
    int getCapacity() const noexcept { return capacity; }

    /** The capacity a ring for delays up to d has. */
    static int capacityFor (int delay) noexcept;

private:
    static constexpr int smallestSpan = 1024;
    // How far process reads ahead of what it writes.
    static constexpr int piece = 256;

    struct Ring
    {
        std::vector<float> samples;
        Ring* next = nullptr; // the next retired ring
    };

    void takeUp (Ring* grown) noexcept;
    void growSpan (int samples) noexcept;
    void makeRoomFor (int samples) noexcept;
    void put (const float* source, int n) noexcept;
    void read (float* dest, int from, int n) const noexcept;
    void freeRetired() noexcept;

    std::unique_ptr<Ring> live;
    float* ring = nullptr;
    int capacity = 0;
    std::atomic<Ring*> pending { nullptr };
    std::atomic<Ring*> retired { nullptr };
    // The capacity reserved so far, on the reserving side.
    int reserved = 0;
    const bool follows;
    // The write position counts samples modulo the largest capacity; a sample's place
    // in the ring is that count modulo the span, which divides the capacity.
    int writeIndex = 0;
    int span = 0;
    // How many of the latest ring samples are the true past.
    int history = size;
};
} // namespace varnel
