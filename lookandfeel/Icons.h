#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace varnel
{
/** Tab icons, built in a design box whose centre is (17, 12) and which spans about
    34 x 24 units; y grows downwards. */

/** A closed cardioid with its cusp at `cusp`; size is the lobe's length, turn rotates
    the lobe (0 points up, positive to the left). */
juce::Path cardioidPath (juce::Point<float> cusp, float size, float turn);

juce::Path iconMid();
juce::Path iconLeft();
juce::Path iconRight();
juce::Path iconSide();
juce::Path iconStereo();
juce::Path iconDualMono();

/** An icon with the design-unit point of its dot; a negative x means no dot. */
struct TabIcon
{
    std::function<juce::Path()> icon;
    juce::Point<float> dot { -1.0f, -1.0f };
};

/** What interface tab 0 or 1 shows with the M/S matrix on or off. */
TabIcon interfaceTabIcon (int tab, bool msOn);

/** Maps the design box onto a tab of the given size: centre onto centre, the
    24-unit height onto 84 % of the tab's height. */
juce::AffineTransform tabIconTransform (float width, float height);

/** Strokes an icon and fills its dot as a tab of the given size shows them. */
void drawTabIcon (juce::Graphics& g, const juce::Path& icon, juce::Point<float> dot, float width, float height);
} // namespace varnel
