/*
 * Builds the tab icons as outlines in a fixed unit space centred on (17, 12) and draws them fitted
 * to a tab. The outlines are polar curves with the angle measured clockwise from straight up, or
 * pairs of circles. Each interface tab pairs an outline with a dot position, and drawing sends
 * both through the same transform so that they stay together.
 */
#include "Icons.h"

#include "Style.h"

#include <cmath>

namespace varnel
{
namespace
{
constexpr auto pi = juce::MathConstants<float>::pi;
constexpr int segments = 96;

// Pixels per icon unit: at height 24 this is 0.84, so 24 units fill 84 % of the height.
float tabIconScale (float height)
{
    return 0.84f * height / 24.0f;
}

/** One lobe of a figure-of-eight: the half turn from `start`, radius 16 × max (0, cos (θ + shift)). */
void addSideLobe (juce::Path& p, float start, float shift)
{
    p.startNewSubPath (17.0f, 12.0f);

    for (int i = 1; i <= segments; ++i)
    {
        const auto theta = (float) i * pi / (float) segments + start;
        // Negative radii are held at zero, as they would draw on the opposite side of the centre.
        const auto r = 16.0f * juce::jmax (0.0f, std::cos (theta + shift));
        p.lineTo (17.0f + r * std::sin (theta), 12.0f - r * std::cos (theta));
    }

    p.closeSubPath();
}
} // namespace

// The radius is half the size times 1 + cos (angle + turn), so the curve reaches out by the full
// size at angle -turn and shrinks to the cusp on the opposite side. A turn of pi / 4 therefore
// leans it 45 degrees to the left. The last of the 96 steps comes back to the starting point.
juce::Path cardioidPath (juce::Point<float> cusp, float size, float turn)
{
    const auto half = size / 2.0f;
    juce::Path p;
    p.startNewSubPath (cusp.x, cusp.y - half * (1.0f + std::cos (turn)));

    for (int i = 1; i <= segments; ++i)
    {
        // Single precision, so the outline is the same point for point wherever it is built.
        const auto theta = (float) i * 6.2831855f / (float) segments;
        const auto r = half * (1.0f + std::cos (theta + turn));
        p.lineTo (cusp.x + r * std::sin (theta), cusp.y - r * std::cos (theta));
    }

    p.closeSubPath();
    return p;
}

juce::Path iconMid()
{
    return cardioidPath ({ 17.0f, 20.0f }, 17.0f, 0.0f);
}

juce::Path iconLeft()
{
    return cardioidPath ({ 17.0f, 18.0f }, 15.0f, pi / 4.0f);
}

juce::Path iconRight()
{
    return cardioidPath ({ 17.0f, 18.0f }, 15.0f, -pi / 4.0f);
}

juce::Path iconSide()
{
    juce::Path p;
    // This lobe sweeps from -pi to 0 and peaks to the left at x = 1; the next sweeps from 0 to pi
    // and peaks at x = 33. They meet in the centre.
    addSideLobe (p, -pi, pi / 2.0f);
    addSideLobe (p, 0.0f, -pi / 2.0f);
    return p;
}

juce::Path iconStereo()
{
    juce::Path p;
    // The circles span 4.5 to 20.5 and 13.5 to 29.5, overlapping by 7 units evenly around x = 17.
    p.addEllipse (4.5f, 4.0f, 16.0f, 16.0f);
    p.addEllipse (13.5f, 4.0f, 16.0f, 16.0f);
    return p;
}

juce::Path iconDualMono()
{
    juce::Path p;
    // Smaller circles, from 1.5 to 15.5 and from 18.5 to 32.5, leave a gap of 3 units.
    p.addEllipse (1.5f, 5.0f, 14.0f, 14.0f);
    p.addEllipse (18.5f, 5.0f, 14.0f, 14.0f);
    return p;
}

TabIcon interfaceTabIcon (int tab, bool msOn)
{
    // The dots repeat the cusps given in iconMid, iconLeft and iconRight, and the crossing point
    // of iconSide, so a change to one needs the other. Every tab other than 0 counts as the
    // second.
    if (tab == 0)
        return msOn ? TabIcon { iconMid, { 17.0f, 20.0f } } : TabIcon { iconLeft, { 17.0f, 18.0f } };

    return msOn ? TabIcon { iconSide, { 17.0f, 12.0f } } : TabIcon { iconRight, { 17.0f, 18.0f } };
}

juce::AffineTransform tabIconTransform (float width, float height)
{
    const auto s = tabIconScale (height);
    // The order matters: the icon's centre moves to the origin, is scaled there, and then goes to
    // the middle of the tab.
    return juce::AffineTransform::translation (-17.0f, -12.0f).scaled (s).translated (width / 2.0f, height / 2.0f);
}

void drawTabIcon (juce::Graphics& g, const juce::Path& icon, juce::Point<float> dot, float width, float height)
{
    const auto t = tabIconTransform (width, height);

    // The transform applies to the points before stroking: the line stays 1.5 units thick.
    g.setColour (korrin::defaultPalette.text);
    g.strokePath (icon, juce::PathStrokeType (1.5f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded), t);

    // A negative x means the icon has no dot.
    if (dot.x >= 0.0f)
    {
        // The dot is drawn in tab pixels, so its radius is scaled by hand, while the line's
        // thickness is not: at height 24 it is about 1.93.
        const auto radius = 2.3f * tabIconScale (height);
        const auto c = dot.transformedBy (t);
        g.fillEllipse (c.x - radius, c.y - radius, 2.0f * radius, 2.0f * radius);
    }
}
} // namespace varnel
