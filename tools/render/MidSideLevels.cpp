/*
 * Keeps running peaks and sums of squares for the mid, the side and the two raw channels of a
 * stereo signal, and turns a level into text. add() cuts its input into short chunks; a scan of
 * each chunk sends it down the vector path or the frame-by-frame path. Both paths add to the same
 * totals, so a signal can arrive split over several calls. The RMS getters divide by the frames
 * measured, not by the frames seen.
 */
#include "MidSideLevels.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace varnel::render
{
namespace
{
// Frames checked for non-finite samples at once: a short stretch that holds one is
// measured frame by frame, the rest in vectors.
constexpr int kChunk = 256;

bool allFinite (const float* left, const float* right, int n) noexcept
{
    // An exponent of all ones is an infinity or a NaN.
    uint32_t bad = 0;

    for (int i = 0; i < n; ++i)
    {
        // Copying the bytes reads a float's bits without breaking the aliasing rules. The mask
        // drops sign and mantissa: 1.0f leaves 0x3f800000 and passes, an infinity leaves
        // 0x7f800000.
        uint32_t l, r;
        std::memcpy (&l, left + i, sizeof (l));
        std::memcpy (&r, right + i, sizeof (r));
        bad |= (uint32_t) ((l & 0x7f800000u) == 0x7f800000u) | (uint32_t) ((r & 0x7f800000u) == 0x7f800000u);
    }

    return bad == 0;
}
} // namespace

void MidSideLevels::add (const float* left, const float* right, int numSamples) noexcept
{
    for (int start = 0; start < numSamples; start += kChunk)
    {
        // The last chunk is the remainder: 600 frames go as 256, 256 and 88.
        const auto n = juce::jmin (kChunk, numSamples - start);

        if (allFinite (left + start, right + start, n))
            addFinite (left + start, right + start, n);
        else
            addChecked (left + start, right + start, n);
    }
}

void MidSideLevels::addChecked (const float* left, const float* right, int numSamples) noexcept
{
    for (int i = 0; i < numSamples; ++i, ++frames)
    {
        const auto l = (double) left[i], r = (double) right[i];

        if (! std::isfinite (l) || ! std::isfinite (r))
        {
            // Only the first bad frame finds the old count at 0 and records its position. The
            // continue still advances `frames`, so positions include the frames left out, while
            // `count` does not.
            if (nonFinite++ == 0)
                firstNonFinite = frames;

            continue;
        }

        ++count;
        // Left 1.0 and right 0.5 give mid 0.75 and side 0.25.
        const auto mid = (l + r) * 0.5, side = (l - r) * 0.5;
        midMax = juce::jmax (midMax, std::abs (mid));
        sideMax = juce::jmax (sideMax, std::abs (side));
        channelMax = juce::jmax (channelMax, std::abs (l), std::abs (r));
        midSquares += mid * mid;
        sideSquares += side * side;
    }
}

void MidSideLevels::addFinite (const float* left, const float* right, int numSamples) noexcept
{
    int i = 0;

#if defined(__SSE2__)
    // The same sums and maxima in double, two frames at a time: the maxima are exact,
    // the sums differ from a frame-by-frame loop only in their last bits.
    const auto half = _mm_set1_pd (0.5);
    const auto magnitude = _mm_castsi128_pd (_mm_set1_epi64x (0x7fffffffffffffffLL));
    auto midPeakV = _mm_setzero_pd(), sidePeakV = _mm_setzero_pd(), channelPeakV = _mm_setzero_pd();
    auto midSumV = _mm_setzero_pd(), sideSumV = _mm_setzero_pd();
    const auto pair = [] (const float* p)
    {
        // Loads just the eight bytes of two floats, at whatever alignment, so nothing past the
        // pair is read, then widens them to double.
        return _mm_cvtps_pd (_mm_castsi128_ps (_mm_loadl_epi64 (reinterpret_cast<const __m128i*> (p))));
    };

    for (; i + 2 <= numSamples; i += 2)
    {
        const auto l = pair (left + i), r = pair (right + i);
        const auto mid = _mm_mul_pd (_mm_add_pd (l, r), half), side = _mm_mul_pd (_mm_sub_pd (l, r), half);
        midPeakV = _mm_max_pd (midPeakV, _mm_and_pd (mid, magnitude));
        sidePeakV = _mm_max_pd (sidePeakV, _mm_and_pd (side, magnitude));
        channelPeakV = _mm_max_pd (channelPeakV, _mm_max_pd (_mm_and_pd (l, magnitude), _mm_and_pd (r, magnitude)));
        midSumV = _mm_add_pd (midSumV, _mm_mul_pd (mid, mid));
        sideSumV = _mm_add_pd (sideSumV, _mm_mul_pd (side, side));
    }

    double lanes[2];
    const auto fold = [&] (__m128d v, double& into, bool isSum)
    {
        _mm_storeu_pd (lanes, v);
        // A sum adds both lanes to the earlier total; a maximum keeps the largest of both lanes
        // and the earlier one.
        into = isSum ? into + lanes[0] + lanes[1] : juce::jmax (into, lanes[0], lanes[1]);
    };

    fold (midPeakV, midMax, false);
    fold (sidePeakV, sideMax, false);
    fold (channelPeakV, channelMax, false);
    fold (midSumV, midSquares, true);
    fold (sideSumV, sideSquares, true);
    // Both counters must move before the tail below, which continues from them.
    frames += i;
    count += i;
#endif

    // With SSE2 this is at most one odd frame (5 frames: 4 above, 1 here); otherwise it is the
    // whole stretch.
    addChecked (left + i, right + i, numSamples - i);
}

double MidSideLevels::midRms() const noexcept
{
    // With no frame measured the result is 0 rather than 0/0, a NaN.
    return count > 0 ? std::sqrt (midSquares / (double) count) : 0.0;
}

double MidSideLevels::sideRms() const noexcept
{
    return count > 0 ? std::sqrt (sideSquares / (double) count) : 0.0;
}

juce::String levelText (double level)
{
    if (! std::isfinite (level))
        return "not a number";

    if (level <= 0.0)
        return "-inf dBFS";

    // 0.5 reads "-6.0 dBFS" and 2.0 reads "+6.0 dBFS". The sign is chosen before rounding, so a
    // level just above 1.0 can read "+0.0 dBFS".
    const auto dB = 20.0 * std::log10 (level);
    return (dB > 0.0 ? "+" : "") + juce::String (dB, 1) + " dBFS";
}
} // namespace varnel::render
