#pragma once

#include <juce_core/juce_core.h>

namespace varnel::render
{
/** Peak and RMS of Mid = (L + R) / 2 and Side = (L - R) / 2, and the peak of L and R. */
class MidSideLevels
{
public:
    void add (const float* left, const float* right, int numSamples) noexcept;

    double midPeak() const noexcept { return midMax; }
    double sidePeak() const noexcept { return sideMax; }
    double midRms() const noexcept;
    double sideRms() const noexcept;
    double channelPeak() const noexcept { return channelMax; }

private:
    double midMax = 0.0, sideMax = 0.0, channelMax = 0.0;
    double midSquares = 0.0, sideSquares = 0.0;
    juce::int64 count = 0;
};

/** A level as "-6.0 dBFS", "-inf dBFS" for silence. */
juce::String levelText (double level);
} // namespace varnel::render
