/*
 * Makes the window's grained background and paints the interface tabs and the headphone buttons.
 * The background is built in two steps: a grain image at logical size, then an opaque copy scaled
 * up to the pixels asked for. Both kinds of button choose by their toggle state between a fill in
 * their lit colour and the same idle pill. relabel() supplies the icons that the tabs paint and
 * changes them, with the texts, when M/S is switched.
 */
#include "VarnelEditor.h"

#include "lookandfeel/Icons.h"
#include "lookandfeel/Style.h"

namespace varnel
{
namespace
{
/** The unlit pill shared by the tabs and the headphones. */
void paintIdlePill (juce::Graphics& g, const juce::Button& button, bool highlighted)
{
    const auto r = korrin::glassBounds (button.getWidth(), button.getHeight());
    // Half the height makes the ends half circles: a button 24 high gets a radius of 12.
    const auto corner = (float) button.getHeight() / 2.0f;
    g.setColour (korrin::whiteAlpha (highlighted ? 0x1a : 0x11));
    g.fillRoundedRectangle (r, corner);
    korrin::drawGlassRim (g, r, corner);
}
} // namespace

juce::Image makeGrainBackground (int width, int height)
{
    // At least one pixel each way, so that an editor not yet sized still gets a valid image.
    juce::Image image (juce::Image::ARGB, juce::jmax (width, 1), juce::jmax (height, 1), true);

    {
        juce::Graphics g (image);
        // The gradient ends at a fixed 298, not at the image's height: a lower image shows only
        // its upper part, and a taller one goes on in the last colour.
        g.setGradientFill (juce::ColourGradient (juce::Colour (0xff1e1e21), 0.0f, 0.0f,
                                                 juce::Colour (0xff141416), 0.0f, 298.0f, false));
        g.fillAll();
    }

    // A fixed seed keeps the texture identical on every rebuild.
    juce::Random random (7);
    juce::Image::BitmapData data (image, juce::Image::BitmapData::readWrite);

    for (int y = 0; y < data.height; ++y)
    {
        for (int x = 0; x < data.width; ++x)
        {
            // Between -0.011 and 0.011. A draw of 0.9 gives 0.0088 and brightens the pixel; 0.1
            // gives -0.0088, whose sign is turned below because darker() takes a positive amount.
            const auto n = (random.nextFloat() - 0.5f) * 0.022f;
            const auto c = data.getPixelColour (x, y);
            data.setPixelColour (x, y, n > 0.0f ? c.brighter (n) : c.darker (-n));
        }
    }

    return image;
}

juce::Image makeWindowBackground (int width, int height, float scale, juce::Colour under)
{
    // Opaque, so that painting copies it rather than blends it.
    juce::Image image (juce::Image::RGB, juce::jmax (width, 1), juce::jmax (height, 1), false);
    juce::Graphics g (image);
    // The image was not cleared when made, and the scaled grain may stop short of the edge: a
    // width of 101 at scale 1.5 gives 67 logical pixels, which cover 100.5.
    g.fillAll (under);
    g.addTransform (juce::AffineTransform::scale (scale));
    g.drawImageAt (makeGrainBackground (juce::roundToInt ((float) width / scale), juce::roundToInt ((float) height / scale)), 0, 0);
    return image;
}

void VarnelEditor::IconTab::paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();

    if (getToggleState())
    {
        g.setColour (litColour);
        g.fillRoundedRectangle (0.0f, 0.0f, w, h, h / 2.0f);
    }
    else
    {
        paintIdlePill (g, *this, shouldDrawButtonAsHighlighted);
    }

    // Nothing is drawn until relabel() has set an icon.
    if (icon)
        drawTabIcon (g, icon(), dot, w, h);
}

void VarnelEditor::Headphones::paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    const auto lit = getToggleState();

    if (lit)
    {
        g.setColour (litColour);
        g.fillEllipse (0.0f, 0.0f, w, h);
    }
    else
    {
        paintIdlePill (g, *this, shouldDrawButtonAsHighlighted);
    }

    const auto cx = w / 2.0f;
    const auto cy = h / 2.0f + 0.5f;

    juce::Path band;
    // JUCE measures these angles clockwise from the top, so the arc runs from the left over the
    // top to the right.
    band.addCentredArc (cx, cy, 4.6f, 4.6f, 0.0f, -juce::MathConstants<float>::halfPi, juce::MathConstants<float>::halfPi, true);

    g.setColour (lit ? juce::Colours::white : korrin::defaultPalette.text);
    g.strokePath (band, juce::PathStrokeType (1.4f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    // The cups mirror each other about cx, from 3.1 to 5.9 out, so the band's ends at 4.6 fall
    // inside them.
    g.fillRoundedRectangle (cx - 5.9f, cy - 0.5f, 2.8f, 5.0f, 1.2f);
    g.fillRoundedRectangle (cx + 3.1f, cy - 0.5f, 2.8f, 5.0f, 1.2f);
}

/** The texts and icons that say what M/S makes of the two channels. */
void VarnelEditor::relabel()
{
    const auto on = msButton.getToggleState();

    // Without the icon test, a first call whose state happens to equal msShownOn would return
    // early and leave the tabs without icons.
    if (on == msShownOn && interfaceTabs[0].icon)
        return;

    msShownOn = on;

    for (int i = 0; i < 2; ++i)
    {
        const auto t = interfaceTabIcon (i, on);
        interfaceTabs[(size_t) i].icon = t.icon;
        interfaceTabs[(size_t) i].dot = t.dot;
    }

    interfaceTabs[0].setTooltip (on ? "Interface of the Mid instance" : "Interface of the left instance");
    interfaceTabs[1].setTooltip (on ? "Interface of the Side instance" : "Interface of the right instance");
    listenButtons[0].setTooltip (on ? "Listen to Mid" : "Listen to left");
    listenButtons[1].setTooltip (on ? "Listen to Side" : "Listen to right");
    listenButtons[0].label = on ? "Mid" : "Left";
    listenButtons[1].label = on ? "Side" : "Right";

    interfaceTabs[0].repaint();
    interfaceTabs[1].repaint();
    repaint();
}
} // namespace varnel
