// Icon outlines in design units, and how a tab scales and strokes them.
#include "Pixels.h"

#include "lookandfeel/Icons.h"

#include <vector>

using namespace varnel;

using namespace varnel::test;

namespace
{
// Checks icon outlines as geometry and tab drawing as pixels. The outline tests break a juce::Path
// into sub-paths of straight segments, then compare start points, segment counts and bounding
// boxes in design units. The tab tests map design points through tabIconTransform, or draw with
// drawTabIcon into a small image and read alpha back. The design point (17, 12) ties the two
// halves together, since it lands on the centre of the tab.
struct SubPath
{
    juce::Point<float> start;
    std::vector<juce::Point<float>> lines;
    bool closed = false;
};

// Walks the path once and keeps its order. Curve elements match none of the branches, so lines
// holds straight segments alone, and the empty checks keep back() from being called before a
// sub-path has started.
std::vector<SubPath> subPathsOf (const juce::Path& path)
{
    std::vector<SubPath> result;

    for (juce::Path::Iterator i (path); i.next();)
    {
        using E = juce::Path::Iterator::PathElementType;

        if (i.elementType == E::startNewSubPath)
            result.push_back ({ { i.x1, i.y1 }, {}, false });
        else if (i.elementType == E::lineTo && ! result.empty())
            result.back().lines.push_back ({ i.x1, i.y1 });
        else if (i.elementType == E::closePath && ! result.empty())
            result.back().closed = true;
    }

    return result;
}

void expectPoint (juce::Point<float> got, juce::Point<float> want, float tolerance = 1.0e-4f)
{
    EXPECT_NEAR (got.x, want.x, tolerance);
    EXPECT_NEAR (got.y, want.y, tolerance);
}
} // namespace

TEST (Icons, CardioidsStartAtTheTopOfTheLobeAndPassTheCusp)
{
    struct Case
    {
        const char* name;
        juce::Path path;
        juce::Point<float> start, cusp;
    };

    for (const auto& c : { Case { "mid", iconMid(), { 17.0f, 3.0f }, { 17.0f, 20.0f } },
                           Case { "left", iconLeft(), { 17.0f, 5.1967f }, { 17.0f, 18.0f } },
                           Case { "right", iconRight(), { 17.0f, 5.1967f }, { 17.0f, 18.0f } } })
    {
        SCOPED_TRACE (c.name);
        const auto parts = subPathsOf (c.path);
        ASSERT_EQ (parts.size(), 1u);
        EXPECT_TRUE (parts[0].closed);
        // The start point is not part of lines, so lines[k] is step k + 1 and lines[95] is the
        // step that returns to the start.
        ASSERT_EQ (parts[0].lines.size(), 96u);
        expectPoint (parts[0].start, c.start, 1.0e-3f);
        expectPoint (parts[0].lines.back(), parts[0].start, 1.0e-3f);
    }

    // Mid's cusp is reached at i = 48, where theta = pi and the radius is 0.
    expectPoint (subPathsOf (iconMid())[0].lines[47], { 17.0f, 20.0f }, 1.0e-5f);

    // With 17 units from cusp to top, a cardioid has r = 8.5 (1 + cos theta). It dips 8.5 / 4 =
    // 2.1 below the cusp at y = 20, giving 22.1, and reaches about 11 to each side of x = 17,
    // giving 6 and 28.
    const auto mid = iconMid().getBounds();
    EXPECT_NEAR (mid.getY(), 3.0f, 1.0e-3f);
    EXPECT_NEAR (mid.getBottom(), 22.1f, 0.1f);
    EXPECT_NEAR (mid.getX(), 6.0f, 0.3f);
    EXPECT_NEAR (mid.getRight(), 28.0f, 0.3f);

    // Left leans left, right is its mirror image about x = 17.
    EXPECT_LT (iconLeft().getBounds().getCentreX(), 17.0f);
    const auto left = subPathsOf (iconLeft())[0].lines;
    const auto right = subPathsOf (iconRight())[0].lines;

    // Mirroring reverses the direction of travel, so step i + 1 on the right pairs with step 95 -
    // i on the left, which is index 94 - i. A left x of 10 must appear as 34 - 10 = 24. The last
    // line is left out because it returns to the start.
    for (size_t i = 0; i + 1 < left.size(); ++i)
        expectPoint (right[i], { 34.0f - left[95 - 1 - i].x, left[95 - 1 - i].y }, 1.0e-3f);
}

TEST (Icons, FigureOfEightIsTwoTouchingCircles)
{
    const auto parts = subPathsOf (iconSide());
    ASSERT_EQ (parts.size(), 2u);

    for (const auto& part : parts)
    {
        EXPECT_TRUE (part.closed);
        EXPECT_EQ (part.lines.size(), 96u);
        expectPoint (part.start, { 17.0f, 12.0f });
    }

    // A box of 32 x 16 fits two circles of radius 8 centred at x = 9 and x = 25, which meet at the
    // shared start point (17, 12).
    const auto bounds = iconSide().getBounds();
    EXPECT_NEAR (bounds.getX(), 1.0f, 1.0e-3f);
    EXPECT_NEAR (bounds.getRight(), 33.0f, 1.0e-3f);
    EXPECT_NEAR (bounds.getY(), 4.0f, 1.0e-2f);
    EXPECT_NEAR (bounds.getBottom(), 20.0f, 1.0e-2f);
}

TEST (Icons, CirclePairs)
{
    struct Case
    {
        const char* name;
        juce::Path path;
        // Held as x, y, width, height, so stereo ends at 4.5 + 25 = 29.5. Two circles 16 wide in
        // 25 units overlap by 7, while two 14 wide in 31 units leave a gap of 3.
        juce::Rectangle<float> bounds;
    };

    for (const auto& c : { Case { "stereo", iconStereo(), { 4.5f, 4.0f, 25.0f, 16.0f } },
                           Case { "dual mono", iconDualMono(), { 1.5f, 5.0f, 31.0f, 14.0f } } })
    {
        EXPECT_EQ (subPathsOf (c.path).size(), 2u) << c.name;
        EXPECT_NEAR (c.path.getBounds().getX(), c.bounds.getX(), 1.0e-3f) << c.name;
        EXPECT_NEAR (c.path.getBounds().getRight(), c.bounds.getRight(), 1.0e-3f) << c.name;
        EXPECT_NEAR (c.path.getBounds().getHeight(), c.bounds.getHeight(), 1.0e-3f) << c.name;
    }
}

TEST (Icons, InterfaceTabsFollowTheMatrix)
{
    const auto same = [] (const TabIcon& a, const TabIcon& b)
    {
        return a.icon().toString() == b.icon().toString() && a.dot == b.dot;
    };

    EXPECT_EQ (interfaceTabIcon (0, true).icon().toString(), iconMid().toString());
    EXPECT_EQ (interfaceTabIcon (1, true).icon().toString(), iconSide().toString());
    EXPECT_EQ (interfaceTabIcon (0, false).icon().toString(), iconLeft().toString());
    EXPECT_EQ (interfaceTabIcon (1, false).icon().toString(), iconRight().toString());
    // The expected dots sit on the cusp of each cardioid and on the touching point of the figure
    // of eight, so a change to an outline has to move its dot too.
    EXPECT_EQ (interfaceTabIcon (0, true).dot, juce::Point<float> (17.0f, 20.0f));
    EXPECT_EQ (interfaceTabIcon (1, true).dot, juce::Point<float> (17.0f, 12.0f));
    EXPECT_EQ (interfaceTabIcon (0, false).dot, juce::Point<float> (17.0f, 18.0f));
    EXPECT_EQ (interfaceTabIcon (1, false).dot, juce::Point<float> (17.0f, 18.0f));
    EXPECT_FALSE (same (interfaceTabIcon (0, true), interfaceTabIcon (0, false)));
}

TEST (TabIcon, TwentySixHighTabScalesByPointNineOne)
{
    const auto t = tabIconTransform (58.0f, 26.0f);
    // The centre is a fixed point, and the next two points test each axis by itself: 12 x 0.91 =
    // 10.92 up and 17 x 0.91 = 15.47 to the left.
    expectPoint (juce::Point<float> (17.0f, 12.0f).transformedBy (t), { 29.0f, 13.0f });
    expectPoint (juce::Point<float> (17.0f, 0.0f).transformedBy (t), { 29.0f, 13.0f - 12.0f * 0.91f });
    expectPoint (juce::Point<float> (0.0f, 12.0f).transformedBy (t), { 29.0f - 17.0f * 0.91f, 13.0f });
}

TEST (TabIcon, StrokeStaysOneAndAHalfUnitsAtAnyScale)
{
    // The stroke's total coverage down the column through the top of Dual mono's left ring.
    const auto coverageAcrossTop = [] (int tabWidth, int tabHeight)
    {
        const auto image = render (tabWidth, tabHeight, [&] (juce::Graphics& g)
                                   { drawTabIcon (g, iconDualMono(), { -1.0f, -1.0f }, (float) tabWidth, (float) tabHeight); });
        const auto column = juce::roundToInt (juce::Point<float> (8.5f, 5.0f).transformedBy (tabIconTransform ((float) tabWidth, (float) tabHeight)).x);
        double total = 0;

        // Alpha summed down a column gives the stroke's thickness in pixels where the ring runs
        // level. Stopping at half the height less 2 (rows 0 to 10 of 26) leaves out the ring's
        // lower arc, which would double the total.
        for (int y = 0; y < tabHeight / 2 - 2; ++y)
            total += image.getPixelAt (column, y).getFloatAlpha();

        return total;
    };

    const auto small = coverageAcrossTop (58, 26);
    const auto large = coverageAcrossTop (174, 78);
    EXPECT_NEAR (small, 1.5, 0.3);
    EXPECT_NEAR (large, 1.5, 0.3);
}

TEST (TabIcon, DotRadiusScalesAndANegativeDotIsNotDrawn)
{
    const auto withDot = render (58, 26, [] (juce::Graphics& g)
                                 { drawTabIcon (g, {}, { 17.0f, 12.0f }, 58.0f, 26.0f); });
    EXPECT_TRUE (pixelIs (withDot, 29, 13, juce::Colour (0xffeeeff4), 1));
    // Column 32 begins 3 pixels right of the dot's centre at x = 29, beyond the scaled radius, so
    // it must stay fully transparent.
    EXPECT_EQ (withDot.getPixelAt (29 + 3, 13).getAlpha(), 0) << "radius 2.3 x 0.91 = 2.09";

    const auto noDot = render (58, 26, [] (juce::Graphics& g)
                               { drawTabIcon (g, {}, { -1.0f, -1.0f }, 58.0f, 26.0f); });
    EXPECT_TRUE (isEmpty (noDot));
}
