// The window at the host's or the desktop's scale: its background at the screen's own
// pixels, and the hosted interfaces at theirs.
#include "VarnelEditor.h"

#include "HostedPanel.h"

#include "lookandfeel/Style.h"

namespace varnel
{
namespace
{
juce::Rectangle<float> nonNegative (float x, float y, float w, float h)
{
    return { x, y, juce::jmax (0.0f, w), juce::jmax (0.0f, h) };
}

void fillPanel (juce::Graphics& g, juce::Rectangle<float> r)
{
    g.setColour (juce::Colour (0x9e26262a));
    g.fillRoundedRectangle (r, 14.0f);
    korrin::drawGlassRim (g, r, 14.0f);
}
} // namespace

void VarnelEditor::makeBackground (float pixelScale)
{
    const auto w = juce::roundToInt ((float) getWidth() * pixelScale);
    const auto h = juce::roundToInt ((float) getHeight() * pixelScale);

    if (backgroundCache.getWidth() == w && backgroundCache.getHeight() == h && backgroundScale == pixelScale)
        return;

    // The panels depend on the size alone: drawn into the background with it, at the
    // screen's own pixels, so that a scaled desktop shows the grain as sharp as at 1.
    backgroundScale = pixelScale;
    backgroundCache = makeWindowBackground (w, h, kUiScale * pixelScale, korrin::defaultPalette.background);
    juce::Graphics g (backgroundCache);
    g.addTransform (juce::AffineTransform::scale (kUiScale * pixelScale));
    const auto width = (float) juce::roundToInt ((float) getWidth() / kUiScale);
    fillPanel (g, nonNegative (6.0f, 40.0f, width - 12.0f, 92.0f));
    fillPanel (g, nonNegative (6.0f, 138.0f, width - 12.0f, 58.0f));
}

float VarnelEditor::ownPixelScale (const juce::Component& hosted) const
{
    // The parameter panel is the window's own and scales with it.
    return dynamic_cast<const HostedPanel*> (&hosted) != nullptr ? 1.0f : windowScale;
}

void VarnelEditor::setScaleFactor (float newScale)
{
    windowScale = newScale > 0.0f ? newScale : 1.0f;
    juce::AudioProcessorEditor::setScaleFactor (windowScale);
    fitToInterface();
}

} // namespace varnel
