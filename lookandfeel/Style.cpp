/*
 * Supplies the colours, font, rim, inset bounds and chevron that the controls and overlays share.
 */
#include "Style.h"

namespace varnel
{
namespace korrin
{
// Values are matched by position: background, control, text, textDim.
const Palette defaultPalette {
    juce::Colour (0xff050507),
    juce::Colour (0xff2f3038),
    juce::Colour (0xffeeeff4),
    juce::Colour (0xff888b99),
};

juce::Font uiFont (float height, bool bold)
{
    return juce::Font ("Mulish", bold ? "Bold" : "Regular", height);
}

void drawGlassRim (juce::Graphics& g, juce::Rectangle<float> r, float cornerSize)
{
    // The rim fades over the top 40 units at most; on a taller surface the fainter end colour
    // continues below. The gradient stays set in g, so callers need to set a colour before drawing
    // more.
    g.setGradientFill (juce::ColourGradient (whiteAlpha (0x24), r.getX(), r.getY(),
                                             whiteAlpha (0x12), r.getX(), r.getY() + juce::jmin (40.0f, r.getHeight()),
                                             false));
    // Insetting by half the stroke's thickness keeps the line inside r.
    g.drawRoundedRectangle (r.reduced (0.25f), cornerSize, 0.5f);
}

juce::Rectangle<float> glassBounds (int width, int height)
{
    return { 0.5f, 0.5f, (float) juce::jmax (width - 1, 0), (float) juce::jmax (height - 1, 0) };
}

void drawDownChevron (juce::Graphics& g, juce::Point<float> centre)
{
    juce::Path v;
    v.startNewSubPath (centre.x - 3.5f, centre.y - 1.75f);
    v.lineTo (centre.x, centre.y + 1.75f);
    v.lineTo (centre.x + 3.5f, centre.y - 1.75f);

    g.setColour (defaultPalette.textDim);
    g.strokePath (v, juce::PathStrokeType (1.5f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
}
} // namespace korrin
} // namespace varnel
