#pragma once

#include "DelayLine.h"
#include "HostedSet.h"
#include "LevelMeters.h"
#include "LinearRamp.h"
#include "MatrixKernels.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace varnel
{
/** Korrin Varnel's own signal path around the hosted set: the M/S matrix with its gain,
    mix and bypass smoothers, the dry signal and the mix delayed by the hosted latency,
    and the meters' taps.

    Threads: prepare runs where the processor is prepared or created, before any audio
    that uses its sizes; process runs on the audio thread.
*/
class AudioPath
{
public:
    AudioPath (juce::AudioProcessorValueTreeState& parameters, HostedSet& hosted, LevelMeters& meters);

    /** Sizes the scratch for chunks of up to blockSize samples and starts the smoothers
        at the parameters' values. The delay rings are cleared only withRings: that
        would make every new processor slow to construct. */
    void prepare (double sampleRate, int blockSize, bool withRings);

    /** One chunk of at most the prepared block size, in place. Inline, as a chunk at
        rest costs little more than its pass. */
    void process (float* left, float* right, int k, bool metering) noexcept
    {
        if (metering)
        {
            processMetered (left, right, k);
            return;
        }

        if (rest.pass != nullptr && atRest())
        {
            restArgs.left = left;
            restArgs.right = right;
            restArgs.k = k;
            rest.pass (restArgs);
            return;
        }

        processChunk (left, right, k, false);
    }

private:
    /** The mix as the encoder and the decoder read it, for one chunk. */
    struct MixSpan
    {
        float* mix = nullptr;
        float* delayed = nullptr;
        bool ramps = false; // the ring is still being written
        bool flat = false;  // the mix itself holds
    };

    // The parameters' raw values, read once a chunk: in Mid, in Side, out Mid, out Side,
    // Listen, Bypass, M/S.
    enum Value
    {
        inMid,
        inSide,
        outMid,
        outSide,
        listen,
        bypass,
        ms,
        numValues
    };
    using Values = std::array<float, numValues>;

    /** A chunk that changes nothing of the state: nothing hosted, no latency, every
        smoother resting, the mix ring holding only its value and the dry signal unused.
        The same values give the same fused pass on the same gains, which it runs alone. */
    struct Rest
    {
        matrix::Pass pass = nullptr;
        Values values {};
        float mix = 0.0f, gm = 0.0f, gs = 0.0f, gom = 0.0f, gos = 0.0f, byp = 0.0f;
        // What the output's meter points are of the input's.
        float throughFirst = 0.0f, throughSecond = 0.0f;
    };

    // The same bits as at rest (a value that only compares equal takes the whole path),
    // and nothing hosted that the rest's pass would skip.
    bool atRest() const noexcept
    {
        std::uint32_t differ = 0;

#pragma GCC unroll 8
        for (size_t v = 0; v < numValues; ++v)
        {
            const auto now = raw[v]->load (std::memory_order_relaxed);
            std::uint32_t a, b;
            std::memcpy (&a, &now, sizeof (a));
            std::memcpy (&b, &rest.values[v], sizeof (b));
            differ |= a ^ b;
        }

        return differ == 0 && hosted.count() == 0 && hosted.totalLatency() == 0 && ! processor.isNonRealtime();
    }

    // The steps of process, defined beside it: inlined, they cost what one function would.
    [[gnu::noinline]] void processChunk (float* left, float* right, int k, bool metering) noexcept;
    [[gnu::noinline]] void processMetered (float* left, float* right, int k) noexcept;
    forcedinline int setTargets (const Values& now) noexcept;
    forcedinline void runChunk (float* left, float* right, int k, bool metering, const Values& now) noexcept;
    forcedinline bool runDryPath (const float* left, const float* right, int k, int delay) noexcept;
    forcedinline MixSpan runMixRing (int k, int delay) noexcept;
    forcedinline int rampInputGains (float* gm, float* gs, int k) noexcept;
    forcedinline int rampOutputGains (float* gom, float* gos, float* byp, int k) noexcept;
    forcedinline matrix::Pass pickFused (matrix::Mix mixKind, int inRamp, int outRamp, bool withDry, const float* gm, const float* gs,
                                         const float* gom, const float* gos) noexcept;
    forcedinline void encodeHostDecode (float* left, float* right, int k, const MixSpan& mix, bool withDry, bool metering,
                                        int delay, const Values& now) noexcept;

    // The processor whose parameters these are: its offline flag and play head.
    const juce::AudioProcessor& processor;
    HostedSet& hosted;
    LevelMeters& meters;
    std::array<std::atomic<float>*, numValues> raw {};

    juce::AudioBuffer<float> workBuffer, dryBuffer;
    juce::AudioBuffer<float> rampBuffer;
    // Their channels, looked up once.
    struct Scratch
    {
        std::array<float*, 2> work {}, dry {};
        std::array<float*, 5> ramps {};
    } scratch;
    // The fused pass the last chunk picked, by what picked it.
    int fusedKey = -1;
    matrix::Pass fusedPass = nullptr;
    // The dry signal and the M/S mix, delayed by the hosted latency.
    // The dry lines follow the latency, so that a short one stays in the cache; the
    // mix line keeps the whole ring, which a resting mix stops writing.
    DelayLine dryLeft { true }, dryRight { true }, mixDelay;
    std::vector<float> msRamp, msRampDelayed;
    int msSteadySamples = 0;
    LinearRamp inMidGain, inSideGain, outMidGain, outSideGain, bypassMix, msMix;
    // The last gain worked out for each gain parameter (in Mid, in Side, out Mid, out
    // Side), so that a value at rest costs no exponential per chunk.
    struct GainMemo
    {
        float dB = std::numeric_limits<float>::quiet_NaN();
        float gain = 0.0f;
    };
    std::array<GainMemo, 4> gainMemo;
    Rest rest;
    // The rest's pass reads its values here; only the host's channels change.
    matrix::Args restArgs { nullptr, nullptr, nullptr, nullptr, &rest.mix, &rest.mix, &rest.gm, &rest.gs, &rest.gom, &rest.gos,
                            &rest.byp, nullptr, nullptr, 0 };

    JUCE_DECLARE_NON_COPYABLE (AudioPath)
};
} // namespace varnel
