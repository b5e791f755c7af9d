// The renderer's levels, measured in vectors, against the same measure frame by frame:
// every length around the vectors and stretches, non-finite samples anywhere.
#include "tools/render/MidSideLevels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace
{
/** The levels as plainly as they can be written. */
struct PlainLevels
{
    double midPeak = 0, sidePeak = 0, channelPeak = 0, midSquares = 0, sideSquares = 0;
    // firstNonFinite stays at -1 until a bad frame is met, since 0 is a valid frame number.
    juce::int64 count = 0, nonFinite = 0, firstNonFinite = -1;

    // Can be called again to go on with the same totals; offset is the number of frames that came
    // before, so positions count from the start of the whole signal.
    void add (const std::vector<float>& left, const std::vector<float>& right, juce::int64 offset)
    {
        for (size_t i = 0; i < left.size(); ++i)
        {
            const auto l = (double) left[i], r = (double) right[i];

            // One bad channel rules out the whole frame, because Mid and Side both need left and
            // right. A frame with two bad channels still counts once.
            if (! std::isfinite (l) || ! std::isfinite (r))
            {
                if (nonFinite++ == 0)
                    firstNonFinite = offset + (juce::int64) i;

                continue;
            }

            // Counts finite frames only, and is what the sums of squares are divided by for the
            // RMS.
            ++count;
            const auto mid = (l + r) * 0.5, side = (l - r) * 0.5;
            midPeak = std::max (midPeak, std::abs (mid));
            sidePeak = std::max (sidePeak, std::abs (side));
            channelPeak = std::max ({ channelPeak, std::abs (l), std::abs (r) });
            midSquares += mid * mid;
            sideSquares += side * side;
        }
    }
};

TEST (RenderLevels, MeasuredInVectorsAsFrameByFrame)
{
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();

    struct Case
    {
        int length;
        std::vector<int> nonFiniteAt; // frames whose left (even index) or right (odd) is bad
    };

    // Lengths just below, at and above 256, then bad frames at the start, on both sides of frame
    // 256, and at the very end.
    const Case cases[] = {
        { 1, {} },
        { 2, {} },
        { 3, {} },
        { 255, {} },
        { 256, {} },
        { 257, {} },
        { 1001, { 0 } },
        { 1001, { 255, 256 } },
        { 1001, { 1000 } },
        { 4099, { 3, 700, 701, 4098 } },
    };

    std::mt19937 random (7);
    std::uniform_real_distribution<float> sample (-1.5f, 1.5f);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.length << " frames, " << c.nonFiniteAt.size() << " not finite");
        std::vector<float> left ((size_t) c.length), right ((size_t) c.length);

        for (int i = 0; i < c.length; ++i)
        {
            left[(size_t) i] = sample (random);
            right[(size_t) i] = sample (random);
        }

        // Goes through the channels and the kinds of bad value in turn. For { 3, 700, 701, 4098 }:
        // left NaN, right +inf, left -inf, right NaN.
        for (size_t k = 0; k < c.nonFiniteAt.size(); ++k)
            ((k % 2 == 0) ? left : right)[(size_t) c.nonFiniteAt[k]] = (k % 3 == 0) ? nan : ((k % 3 == 1) ? inf : -inf);

        // Added twice, the second time in pieces of odd lengths, as blocks arrive.
        varnel::render::MidSideLevels levels;
        PlainLevels plain;
        levels.add (left.data(), right.data(), c.length);
        plain.add (left, right, 0);

        // Pieces of 1, 4, 13, 40, 121 and so on start at frames 0, 1, 5, 18 and 58. With 257
        // frames the sixth starts at 179 and is cut from 364 to 78.
        for (int at = 0, piece = 1; at < c.length; at += piece, piece = piece * 3 + 1)
        {
            const auto n = std::min (piece, c.length - at);
            levels.add (left.data() + at, right.data() + at, n);
            // The whole signal was added once already, so this pass begins at frame c.length.
            plain.add ({ left.begin() + at, left.begin() + at + n }, { right.begin() + at, right.begin() + at + n }, c.length + at);
        }

        EXPECT_EQ (levels.nonFiniteFrames(), plain.nonFinite);
        EXPECT_EQ (levels.firstNonFiniteFrame(), plain.firstNonFinite);
        // Peaks do not depend on the order of the frames and must match exactly. Sums of squares
        // round differently when added in another order, hence the small tolerance on the RMS.
        EXPECT_EQ (levels.midPeak(), plain.midPeak);
        EXPECT_EQ (levels.sidePeak(), plain.sidePeak);
        EXPECT_EQ (levels.channelPeak(), plain.channelPeak);
        const auto count = (double) plain.count;
        EXPECT_NEAR (levels.midRms(), std::sqrt (plain.midSquares / count), 1.0e-12);
        EXPECT_NEAR (levels.sideRms(), std::sqrt (plain.sideSquares / count), 1.0e-12);
    }
}
} // namespace
