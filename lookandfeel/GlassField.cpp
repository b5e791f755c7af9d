/*
 * Paints a glass pill with a rim, the button's text at the left and a chevron at the right. Unlike
 * the dots button, it is brightest while pressed.
 */
#include "GlassField.h"

#include "Style.h"

namespace varnel
{
void GlassField::paintButton (juce::Graphics& g, bool isMouseOver, bool isDown)
{
    const auto w = getWidth();
    const auto h = getHeight();
    const auto r = korrin::glassBounds (w, h);
    const auto corner = r.getHeight() * 0.5f;

    g.setColour (korrin::whiteAlpha (isDown ? 0x21 : isMouseOver ? 0x1a
                                                                 : 0x11));
    g.fillRoundedRectangle (r, corner);
    korrin::drawGlassRim (g, r, corner);

    g.setColour (korrin::defaultPalette.text);
    g.setFont (korrin::uiFont (12.5f, false));
    // Keeps the text clear of the chevron: at width 200 it runs from 12 to 169, and longer text
    // ends in an ellipsis.
    g.drawText (getButtonText(), juce::Rectangle<int> (12, 0, juce::jmax (w - 43, 0), juce::jmax (h - 1, 0)),
                juce::Justification::centredLeft, true);

    korrin::drawDownChevron (g, { r.getRight() - 15.0f, r.getCentreY() });
}
} // namespace varnel
