#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <type_traits>

/** Everything the audio threads of the two processes touch, in one mapping.

    The plug-in's side makes it (a memfd, handed to the helper at its start) and
    writes the input, the parameter values it sets and the request words; the helper
    writes the output, the values its plug-in changes, latency and the done words.
    Nothing here is trusted by the plug-in's side beyond the samples and values it
    reads, and those are clamped where they are read.
*/
namespace varnel::remote
{
inline constexpr std::uint32_t layoutMagic = 0x5652'4d31; // "VRM1"
inline constexpr std::uint32_t layoutVersion = 1;

inline constexpr int maxInstances = 2;
inline constexpr int maxChannels = 2;
inline constexpr int maxBlockSamples = 4096;
inline constexpr int maxParameters = 256;
inline constexpr int parameterWords = maxParameters / 32;

using Word = std::atomic<std::uint32_t>;
static_assert (Word::is_always_lock_free && sizeof (Word) == 4, "futex words are plain 32-bit integers");
static_assert (std::atomic<float>::is_always_lock_free);

/** Parameter values passed one way, with one bit a parameter that says which moved
    since the reader last looked. A writer stores the value, then sets the bit. */
struct ParameterFlow
{
    std::atomic<float> values[maxParameters];
    Word changed[parameterWords];
    // Gestures the hosted plug-in began and ended since the reader last looked (from the
    // helper only); a reader reports the begins, then the values, then the ends.
    Word gestureBegun[parameterWords];
    Word gestureEnded[parameterWords];
};

/** Where the host's transport stood at a block's first sample; written with the block's
    input, read by the helper with it (the request and done words order both). */
struct Transport
{
    enum Flags : std::uint32_t
    {
        known = 1, // the host gave a position at all
        playing = 2,
        recording = 4,
        looping = 8,
        hasBpm = 16,
        hasSignature = 32,
        hasPpq = 64,
        hasBarStart = 128,
        hasLoop = 256,
        hasSamples = 512,
        hasSeconds = 1024
    };

    std::uint32_t flags;
    std::int32_t numerator, denominator;
    std::int64_t timeInSamples;
    double bpm, timeInSeconds, ppqPosition, ppqPositionOfLastBarStart, loopStart, loopEnd;
};

struct alignas (64) InstanceBlock
{
    // The plug-in's side bumps `request` for each block; the helper sets `done` to it when
    // the output is written and wakes it. Each on its own line: the two sides write them.
    alignas (64) Word request;
    alignas (64) Word done;

    alignas (64) Word numSamples;
    Word lateBlocks; // counted by the plug-in's side, for anyone to read
    Transport transport;

    // Written by the helper after each block and whenever its plug-in reports a change.
    Word latencySamples;
    std::atomic<double> tailSeconds;
    // Bumped by the helper after it has set bits in fromHelper.changed.
    Word helperChanges;

    ParameterFlow toHelper;
    ParameterFlow fromHelper;

    // Input before a block, output after it: the helper processes in place.
    alignas (64) float audio[maxChannels][maxBlockSamples];
};

struct SharedState
{
    Word magic;
    Word version;

    // Bumped after any instance's request; the helper's audio thread waits on it.
    alignas (64) Word doorbell;
    // Set by the helper's audio thread once it runs, with its kernel thread id, so that
    // its scheduling can be checked from outside.
    Word audioThreadId;

    InstanceBlock instances[maxInstances];
};

static_assert (std::is_standard_layout_v<SharedState>);
static_assert (std::atomic<double>::is_always_lock_free);

inline constexpr std::size_t sharedStateBytes = (sizeof (SharedState) + 4095) / 4096 * 4096;

/** Sets the bit of a parameter in a changed set; any thread. */
inline void markChanged (Word* words, int index) noexcept
{
    words[index >> 5].fetch_or (1u << (index & 31), std::memory_order_release);
}

/** Calls fn (index) for every parameter marked since the last call, and clears the marks. */
template <typename Fn>
void takeChanged (Word* words, Fn&& fn) noexcept (noexcept (fn (0)))
{
    for (int w = 0; w < parameterWords; ++w)
    {
        if (words[w].load (std::memory_order_relaxed) == 0)
            continue;

        auto bits = words[w].exchange (0, std::memory_order_acquire);

        while (bits != 0)
        {
            const auto bit = __builtin_ctz (bits);
            bits &= bits - 1;
            fn (w * 32 + bit);
        }
    }
}
} // namespace varnel::remote
