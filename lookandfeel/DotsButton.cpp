/*
 * Paints a pill one pixel inside the button's bounds, then three dots centred on it.
 */
#include "DotsButton.h"

#include "Style.h"

namespace varnel
{
void DotsButton::paintButton (juce::Graphics& g, bool isMouseOver, bool isDown)
{
    const auto w2 = (float) juce::jmax (getWidth() - 2, 0);
    const auto h2 = (float) juce::jmax (getHeight() - 2, 0);

    // Pressing dims the pill below its hover level.
    g.setColour (korrin::whiteAlpha (isDown ? 0x0a : isMouseOver ? 0x1a
                                                                 : 0x0f));
    g.fillRoundedRectangle (1.0f, 1.0f, w2, h2, h2 * 0.5f);

    // Dots grow with the pill: at height 32, h2 is 30, the radius 2.55 and the spacing 8.67. The
    // floor of 1 keeps them visible on very low buttons.
    const auto r = juce::jmax (1.0f, h2 * 0.085f);
    const auto d = 3.4f * r;
    const auto cx = w2 * 0.5f + 1.0f;
    const auto cy = h2 * 0.5f + 1.0f;

    g.setColour (korrin::defaultPalette.text);

    for (const auto x : { cx - d, cx, cx + d })
        g.fillEllipse (x - r, cy - r, 2.0f * r, 2.0f * r);
}
} // namespace varnel
