#pragma once

#include "threads/ThreadChecks.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace varnel
{
/** The levels the window shows: the four fader points, the work channels before and
    after the hosted plug-in, and the output's correlation and Side against Mid energy.

    Threads: the audio thread sums (`beginBlock`, the `add` calls, `publish`), and only
    while a window is open; otherwise `beginBlock` is one atomic load. It publishes the
    sums through a sequence-counted set of atomics that the message thread copies
    (`take`) without ever making the audio thread wait. The reader acknowledges what it
    copied, and the audio thread starts new sums from the next block. `restart` (a swap,
    a window opening) makes both sides drop what was summed before it.
*/
class LevelMeters
{
public:
    /** The fader points: the two work channels after the input gain (Mid and Side, or
        left and right), then the two output channels after the output gain. */
    enum Point
    {
        inFirst,
        inSecond,
        outFirst,
        outSecond
    };

    static constexpr int numPoints = 4;

    /** Levels over the samples summed since the previous take, as linear amplitudes
        and mean squares; all finite. */
    struct Reading
    {
        std::array<float, numPoints> peak {};
        std::array<float, numPoints> rms {};
        // Mean squares of the two work channels on either side of the hosted plug-in.
        std::array<float, 2> beforeHosted {}, afterHosted {};
        // The output's Mid and Side mean squares and its left/right correlation.
        float midEnergy = 0.0f, sideEnergy = 0.0f, correlation = 0.0f;
        int samples = 0;
    };

    //==============================================================================
    /** A window opens or closes (message thread). Metering runs while one is open. */
    void windowOpened() noexcept;
    void windowClosed() noexcept;
    bool isOn() const noexcept { return openWindows.load (std::memory_order_relaxed) > 0; }

    /** Drops what was summed so far; a swap calls it, as audio from before it means nothing now. */
    void restart() noexcept;

    /** Copies the newest sums. False when no block ran since the previous take (the host
        stopped calling, or nothing was summed since a restart): the reading is then silence. */
    bool take (Reading& reading) noexcept;

    //==============================================================================
    /** Audio thread. True when this block is metered. */
    bool beginBlock() noexcept
    {
        VARNEL_CHECK_AUDIO_THREAD();
        return openWindows.load (std::memory_order_relaxed) > 0 && beginMetered();
    }

    /** The work channels after the input gain, which is also before the hosted plug-in. */
    void addInput (const float* first, const float* second, int k) noexcept;
    /** The same from the host's channels, for a chunk whose encoding holds still: Mid
        and Side (or left and right) times the input gains, with nothing hosted after them. */
    void addEncodedInput (const float* left, const float* right, int k, bool ms, float gainFirst, float gainSecond) noexcept;
    /** A chunk whose output is its input through gains that hold, with nothing hosted:
        the input's sums as addEncodedInput takes them, and the output's worked out from
        them in the same pass, throughFirst and throughSecond being what the output's points are
        of the input's (Mid and Side, or left and right). */
    void addHeldChunk (const float* left, const float* right, int k, bool ms, float gainFirst, float gainSecond,
                       float throughFirst, float throughSecond) noexcept;
    /** The work channels after the hosted plug-in. */
    void addHosted (const float* first, const float* second, int k) noexcept;
    /** The output; the fader points are Mid and Side when ms is on, else left and right. */
    void addOutput (const float* left, const float* right, int k, bool ms) noexcept;
    void publish() noexcept;

private:
    bool beginMetered() noexcept;
    template <typename Sums>
    bool addEncoded (const Sums& s, bool ms, float gainFirst, float gainSecond) noexcept;

    // The published values, one cell each.
    static constexpr std::size_t peak0 = 0, square0 = peak0 + (std::size_t) numPoints, before0 = square0 + (std::size_t) numPoints,
                                 after0 = before0 + 2, leftSquares = after0 + 2, rightSquares = leftSquares + 1,
                                 crossProducts = rightSquares + 1, sampleCount = crossProducts + 1,
                                 blockCount = sampleCount + 1, epochSeen = blockCount + 1, numCells = epochSeen + 1;

    // Doubles: an interval of sums stays exact enough whatever the host's block sizes.
    std::array<double, numCells> sums {};
    std::uint32_t lastPublished = 0;
    std::uint32_t epochSummed = 0;
    double blocks = 0.0;

    std::atomic<int> openWindows { 0 };
    std::atomic<std::uint32_t> epoch { 0 };
    std::atomic<std::uint32_t> sequence { 0 };
    std::atomic<std::uint32_t> acknowledged { 0 };
    std::array<std::atomic<double>, numCells> cells {};

    // The reader's side.
    double blocksTaken = 0.0;
};
} // namespace varnel
