/*
 * Gathers peaks and sums of squares on the audio thread and turns them into readings on the
 * message thread. The add calls reduce each chunk to a few numbers through kernels picked for the
 * CPU and pile them into sums, which publish copies to the shared cells. sequence is odd while
 * cells are being written and even once they are whole. take copies the cells, acknowledges the
 * even number it saw, and beginMetered clears sums only when that number is the newest, so a slow
 * reader gets a longer interval rather than a gap.
 */
#include "LevelMeters.h"
#include "CpuFeatures.h"
#include "threads/ThreadChecks.h"

// The kernels' lane vectors stay inside this file, so how a build without AVX would pass
// them between files does not matter (the compiler warns about it at the file's end).
#if defined(__GNUC__)
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace varnel
{
namespace
{
struct PeakAndSquares
{
    float peak = 0.0f;
    float squares = 0.0f;
};

// The peaks belong to Mid and Side when ms is on, but ll, rr and lr are always left and right;
// callers derive the Mid and Side squares from them.
struct OutputSums
{
    float peakFirst = 0.0f, peakSecond = 0.0f;
    float ll = 0.0f, rr = 0.0f, lr = 0.0f;
};

namespace plain
{
#include "LevelKernels.inl"
} // namespace plain

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define VARNEL_WIDE_METERS 1
#pragma GCC push_options
#pragma GCC target("avx")
namespace wide
{
#include "LevelKernels.inl"
} // namespace wide
#pragma GCC pop_options

// Asked once at start-up; the wide kernels would hit an illegal instruction on a CPU without AVX.
const bool useWide = varnel::hasAvx();
#endif

std::array<PeakAndSquares, 2> peaksAndSquares (const float* first, const float* second, int k) noexcept
{
#if VARNEL_WIDE_METERS
    if (useWide)
        return wide::peaksAndSquares (first, second, k);
#endif
    return plain::peaksAndSquares (first, second, k);
}

std::array<float, 2> squaresOf (const float* first, const float* second, int k) noexcept
{
#if VARNEL_WIDE_METERS
    if (useWide)
        return wide::squaresOf (first, second, k);
#endif
    return plain::squaresOf (first, second, k);
}

OutputSums outputSums (const float* left, const float* right, int k, bool ms) noexcept
{
#if VARNEL_WIDE_METERS
    if (useWide)
        return ms ? wide::outputSums<true> (left, right, k) : wide::outputSums<false> (left, right, k);
#endif
    return ms ? plain::outputSums<true> (left, right, k) : plain::outputSums<false> (left, right, k);
}

// A chunk whose sums are not finite (NaN or infinite samples, or overflow) counts as
// silence: nothing the window shows may become NaN.
bool finite (float a, float b) noexcept
{
    return std::isfinite (a) && std::isfinite (b);
}
} // namespace

//==============================================================================
void LevelMeters::windowOpened() noexcept
{
    VARNEL_CHECK_MESSAGE_THREAD();
    // Makes sums left from an earlier window stale before the count turns metering on.
    restart();
    openWindows.fetch_add (1);
}

void LevelMeters::windowClosed() noexcept
{
    VARNEL_CHECK_MESSAGE_THREAD();
    openWindows.fetch_sub (1);
}

void LevelMeters::restart() noexcept
{
    // Touches no sums itself: the audio thread clears them at its next metered block, and until
    // that is published take refuses the cells because their epoch differs.
    epoch.fetch_add (1);
}

bool LevelMeters::take (Reading& reading) noexcept
{
    VARNEL_CHECK_MESSAGE_THREAD();
    // Cleared first, so every early return leaves silence in the reading.
    reading = {};
    std::array<double, numCells> copy {};
    auto consistent = false;

    // The audio thread publishes in a few dozen stores; a copy that overlapped one is
    // taken again, a bounded number of times.
    for (int attempt = 0; attempt < 16 && ! consistent; ++attempt)
    {
        const auto before = sequence.load (std::memory_order_acquire);

        // Odd means a publish is under way; the retry uses up one of the attempts.
        if ((before & 1u) != 0)
            continue;

        for (size_t c = 0; c < copy.size(); ++c)
            copy[c] = cells[c].load (std::memory_order_relaxed);

        // Keeps the cell loads ahead of the second look at sequence; without it a torn copy could
        // pass as whole.
        std::atomic_thread_fence (std::memory_order_acquire);

        if (sequence.load (std::memory_order_relaxed) == before)
        {
            consistent = true;
            acknowledged.store (before, std::memory_order_release);
        }
    }

    if (! consistent || copy[epochSeen] != (double) epoch.load() || copy[blockCount] == blocksTaken)
        return false;

    blocksTaken = copy[blockCount];
    const auto n = copy[sampleCount];

    // Blocks without samples are still news, but dividing by their count would give NaN.
    if (n < 1.0)
        return true;

    auto mean = [n] (double sum)
    { return (float) (sum / n); };

    for (size_t p = 0; p < (size_t) numPoints; ++p)
    {
        reading.peak[p] = (float) copy[peak0 + p];
        reading.rms[p] = std::sqrt (mean (copy[square0 + p]));
    }

    for (size_t c = 0; c < 2; ++c)
    {
        reading.beforeHosted[c] = mean (copy[before0 + c]);
        reading.afterHosted[c] = mean (copy[after0 + c]);
    }

    const auto ll = copy[leftSquares], rr = copy[rightSquares], lr = copy[crossProducts];
    // Mid is (L + R) / 2, so its squares sum to (ll + 2 lr + rr) / 4. With L = R = 1 over 4
    // samples all three sums are 4, giving 4 for Mid and 0 for Side. Rounding can dip just below
    // zero, hence the clamp.
    reading.midEnergy = std::max (0.0f, mean ((ll + 2.0 * lr + rr) * 0.25));
    reading.sideEnergy = std::max (0.0f, mean ((ll - 2.0 * lr + rr) * 0.25));
    const auto product = ll * rr;
    // Silence in either channel would divide by zero, so it reads as uncorrelated.
    reading.correlation = product > 1.0e-20 ? (float) std::clamp (lr / std::sqrt (product), -1.0, 1.0) : 0.0f;
    reading.samples = (int) std::min (n, 1.0e9);
    return true;
}

//==============================================================================
bool LevelMeters::beginMetered() noexcept
{
    // Loaded once, so the epoch compared is also the one recorded for these sums.
    const auto currentEpoch = epoch.load (std::memory_order_relaxed);

    // Start new sums once the reader has what was published last, or after a restart.
    if (acknowledged.load (std::memory_order_acquire) == lastPublished || currentEpoch != epochSummed)
    {
        sums.fill (0.0);
        epochSummed = currentEpoch;
    }

    return true;
}

// Does not count samples; only addOutput and addHeldChunk do, so a chunk must pass through just
// one of those.
void LevelMeters::addInput (const float* first, const float* second, int k) noexcept
{
    const auto both = peaksAndSquares (first, second, k);

    for (size_t c = 0; c < 2; ++c)
    {
        const auto& s = both[c];

        if (! finite (s.peak, s.squares))
            continue;

        sums[peak0 + c] = std::max (sums[peak0 + c], (double) s.peak);
        sums[square0 + c] += s.squares;
        sums[before0 + c] += s.squares;
    }
}

// A template because OutputSums sits in this file's unnamed namespace, where the header cannot
// name it. Answers false when either channel had to be left out.
template <typename Sums>
bool LevelMeters::addEncoded (const Sums& s, bool ms, float gainFirst, float gainSecond) noexcept
{
    const double first = ms ? (s.ll + 2.0 * s.lr + s.rr) * 0.25 : s.ll;
    const double second = ms ? (s.ll - 2.0 * s.lr + s.rr) * 0.25 : s.rr;
    const double gains[] = { gainFirst, gainSecond };
    const PeakAndSquares both[] = { { s.peakFirst, (float) first }, { s.peakSecond, (float) second } };
    auto whole = true;

    for (size_t c = 0; c < 2; ++c)
    {
        if (! (finite (both[c].peak, both[c].squares) && std::isfinite (s.lr)))
        {
            whole = false;
            continue;
        }

        // Squares scale with the gain squared, peaks with its magnitude: a gain of 0.5 turns
        // squares of 4 into 1 and a peak of 1 into 0.5.
        const auto squares = std::max (0.0, (double) both[c].squares) * gains[c] * gains[c];
        sums[peak0 + c] = std::max (sums[peak0 + c], (double) both[c].peak * std::abs (gains[c]));
        sums[square0 + c] += squares;
        sums[before0 + c] += squares;
        sums[after0 + c] += squares;
    }

    return whole;
}

void LevelMeters::addEncodedInput (const float* left, const float* right, int k, bool ms, float gainFirst,
                                   float gainSecond) noexcept
{
    addEncoded (outputSums (left, right, k, ms), ms, gainFirst, gainSecond);
}

void LevelMeters::addHeldChunk (const float* left, const float* right, int k, bool ms, float gainFirst, float gainSecond,
                                float throughFirst, float throughSecond) noexcept
{
    // Counted before the finite check, so a rejected chunk still lowers the means as silence
    // would.
    sums[sampleCount] += k;
    const auto s = outputSums (left, right, k, ms);

    if (! addEncoded (s, ms, gainFirst, gainSecond))
        return;

    // The output's channels are a matrix of the input's: so are their sums.
    const double a = throughFirst, b = throughSecond, ll = s.ll, rr = s.rr, lr = s.lr;
    double first, second, outLl, outRr, outLr;

    if (ms)
    {
        // With M and S as the input's Mid and Side, the output is L = aM + bS and R = aM - bS, and
        // cross is ab times the sum of MS. One sample of L = 1, R = 0 with a = 1, b = 0 gives
        // first = 0.25 and cross = 0, so all three output sums are 0.25, as for 0.5 in both
        // channels.
        first = a * a * std::max (0.0, (ll + 2.0 * lr + rr) * 0.25);
        second = b * b * std::max (0.0, (ll - 2.0 * lr + rr) * 0.25);
        const auto cross = a * b * (ll - rr) * 0.25;
        outLl = first + 2.0 * cross + second;
        outRr = first - 2.0 * cross + second;
        outLr = first - second;
    }
    else
    {
        first = outLl = a * a * ll;
        second = outRr = b * b * rr;
        outLr = a * b * lr;
    }

    sums[peak0 + (size_t) outFirst] = std::max (sums[peak0 + (size_t) outFirst], (double) s.peakFirst * std::abs (a));
    sums[peak0 + (size_t) outSecond] = std::max (sums[peak0 + (size_t) outSecond], (double) s.peakSecond * std::abs (b));
    sums[leftSquares] += outLl;
    sums[rightSquares] += outRr;
    sums[crossProducts] += outLr;
    sums[square0 + (size_t) outFirst] += first;
    sums[square0 + (size_t) outSecond] += second;
}

void LevelMeters::addHosted (const float* first, const float* second, int k) noexcept
{
    const auto both = squaresOf (first, second, k);

    for (size_t c = 0; c < 2; ++c)
        if (std::isfinite (both[c]))
            sums[after0 + c] += both[c];
}

void LevelMeters::addOutput (const float* left, const float* right, int k, bool ms) noexcept
{
    sums[sampleCount] += k;
    const auto s = outputSums (left, right, k, ms);

    // One bad value drops the chunk for both channels, since Mid and Side mix them.
    if (! (finite (s.peakFirst, s.peakSecond) && finite (s.ll, s.rr) && std::isfinite (s.lr)))
        return;

    sums[peak0 + (size_t) outFirst] = std::max (sums[peak0 + (size_t) outFirst], (double) s.peakFirst);
    sums[peak0 + (size_t) outSecond] = std::max (sums[peak0 + (size_t) outSecond], (double) s.peakSecond);
    sums[leftSquares] += s.ll;
    sums[rightSquares] += s.rr;
    sums[crossProducts] += s.lr;
    sums[square0 + (size_t) outFirst] += ms ? (s.ll + 2.0 * s.lr + s.rr) * 0.25 : s.ll;
    sums[square0 + (size_t) outSecond] += ms ? (s.ll - 2.0 * s.lr + s.rr) * 0.25 : s.rr;
}

void LevelMeters::publish() noexcept
{
    VARNEL_CHECK_AUDIO_THREAD();
    // Never reset, not even by restart, so take can tell a new block by a changed count.
    blocks += 1.0;
    sums[blockCount] = blocks;
    sums[epochSeen] = (double) epochSummed;

    // From 4, sequence goes to 5 while the cells are written and to 6 when they are done. The
    // release fence ensures a reader that met a new cell also sees the number changed.
    const auto s = lastPublished + 1;
    sequence.store (s, std::memory_order_relaxed);
    std::atomic_thread_fence (std::memory_order_release);

    for (size_t c = 0; c < cells.size(); ++c)
        cells[c].store (sums[c], std::memory_order_relaxed);

    lastPublished = s + 1;
    sequence.store (lastPublished, std::memory_order_release);
}
} // namespace varnel
