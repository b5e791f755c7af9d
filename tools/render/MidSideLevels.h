#pragma once

#include <juce_core/juce_core.h>

namespace varnel::render
{
/** Peak and RMS of Mid = (L + R) / 2 and Side = (L - R) / 2, and the peak of L and R.
    A frame with a sample that is not a finite number is left out and counted. */
class MidSideLevels
{
public:
    void add (const float* left, const float* right, int numSamples) noexcept;

    double midPeak() const noexcept { return midMax; }
    double sidePeak() const noexcept { return sideMax; }
    double midRms() const noexcept;
    double sideRms() const noexcept;
    double channelPeak() const noexcept { return channelMax; }

    juce::int64 nonFiniteFrames() const noexcept { return nonFinite; }
    /** The position of the first frame left out, counted from the first frame added. */
    juce::int64 firstNonFiniteFrame() const noexcept { return firstNonFinite; }

private:
    /** Frames that may hold non-finite samples, one by one. */
    void addChecked (const float* left, const float* right, int numSamples) noexcept;
    /** Frames known to be finite, in vectors where there are any. */
    void addFinite (const float* left, const float* right, int numSamples) noexcept;

    double midMax = 0.0, sideMax = 0.0, channelMax = 0.0;
    double midSquares = 0.0, sideSquares = 0.0;
    juce::int64 frames = 0, count = 0, nonFinite = 0, firstNonFinite = -1;
};

/** A level as "-6.0 dBFS", "-inf dBFS" for silence; never an infinite or NaN number. */
juce::String levelText (double level);
} // namespace varnel::render
