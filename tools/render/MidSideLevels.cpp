/*
 * Gathers peaks and sums of squares over any number of add calls and turns them into RMS values
 * and text on request. Two counters run side by side: frames numbers every frame seen, while count
 * covers only the finite ones that enter the levels.
 */
#include "MidSideLevels.h"

#include <cmath>

namespace varnel::render
{
void MidSideLevels::add (const float* left, const float* right, int numSamples) noexcept
{
    for (int i = 0; i < numSamples; ++i, ++frames)
    {
        const auto l = (double) left[i], r = (double) right[i];

        if (! std::isfinite (l) || ! std::isfinite (r))
        {
            // Only the first bad frame sets the position, which includes frames left out.
            if (nonFinite++ == 0)
                firstNonFinite = frames;

            continue;
        }

        ++count;
        const auto mid = (l + r) * 0.5, side = (l - r) * 0.5;
        midMax = juce::jmax (midMax, std::abs (mid));
        sideMax = juce::jmax (sideMax, std::abs (side));
        channelMax = juce::jmax (channelMax, std::abs (l), std::abs (r));
        midSquares += mid * mid;
        sideSquares += side * side;
    }
}

double MidSideLevels::midRms() const noexcept
{
    // Divides by the frames measured; with none, the result is 0 rather than 0 / 0.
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

    // A level of 0.5 gives "-6.0 dBFS" and 2.0 gives "+6.0 dBFS".
    const auto dB = 20.0 * std::log10 (level);
    return (dB > 0.0 ? "+" : "") + juce::String (dB, 1) + " dBFS";
}
} // namespace varnel::render
