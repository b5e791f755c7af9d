// The window on a scaled desktop: the scale read from the desktop's settings, and the
// window drawn at the screen's own pixels.
#include "EditorRig.h"

#include "editor/DesktopScale.h"

#include <cmath>

using namespace varnel;

using namespace varnel::test;

namespace
{
/** The steepest step between two rows of a column, over rows from y0 to y1: how sharp
    an edge across them is drawn. */
int steepestStep (const juce::Image& image, int x, int y0, int y1)
{
    int steepest = 0;

    for (int y = y0; y < y1; ++y)
    {
        const auto a = image.getPixelAt (x, y), b = image.getPixelAt (x, y + 1);
        steepest = juce::jmax (steepest, std::abs (a.getRed() - b.getRed()) + std::abs (a.getGreen() - b.getGreen()) + std::abs (a.getBlue() - b.getBlue()));
    }

    return steepest;
}
} // namespace

TEST (DesktopScale, ReadFromTheDesktopsSettings)
{
    struct Case
    {
        const char* gdkScale;
        const char* resources;
        double scale;
    };

    const Case cases[] {
        { nullptr, "", 1.0 },
        { "2", "", 2.0 },
        { "2", "Xft.dpi:\t96\n", 2.0 },
        { nullptr, "Xft.antialias:\t1\nXft.dpi:\t144\nXft.hinting:\t1\n", 1.5 },
        { nullptr, "Xft.dpi: 192", 2.0 },
        { nullptr, "Xft.dpi:\t120\n", 1.25 },
        { nullptr, "Xft.dpi:\t72\n", 1.0 },
        { "1.5", "Xft.dpi:\t144\n", 1.5 },
        { "0", "", 1.0 },
        { "9", "", 4.0 },
    };

    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ (desktopScaleFrom (c.gdkScale, c.resources), c.scale) << (c.gdkScale != nullptr ? c.gdkScale : "-") << " / " << c.resources;
}

TEST (DesktopScale, AtTwoTheWindowIsDrawnAtTheScreensPixels)
{
    EditorRig rig;
    pumpFor (20);
    const auto logical = rig.editor->getLocalBounds();
    // Down across the top rim of the faders' panel (40 units down, 48 pixels at 1), where
    // nothing but the background is drawn.
    const auto column = 400, top = 42, bottom = 54;

    const auto atOne = rig.editor->createComponentSnapshot (logical, true, 1.0f);
    const auto oneStep = steepestStep (atOne, column, top, bottom);
    ASSERT_GT (oneStep, 10) << "the rim is there";

    for (const auto scale : { 1.5f, 2.0f })
    {
        rig.editor->setScaleFactor (scale);
        pumpFor (20);
        EXPECT_EQ (rig.editor->getLocalBounds(), logical) << "laid out as at 1";

        const auto shot = rig.editor->createComponentSnapshot (logical, true, scale);
        ASSERT_EQ (shot.getWidth(), juce::roundToInt ((float) logical.getWidth() * scale));
        const auto step = steepestStep (shot, juce::roundToInt ((float) column * scale), juce::roundToInt ((float) top * scale),
                                        juce::roundToInt ((float) bottom * scale));
        EXPECT_GT (step, oneStep * 7 / 10) << "at " << scale << ": the rim as sharp as at 1, not an enlarged picture of it (" << step << " against " << oneStep << ")";
    }
}

TEST (DesktopScale, AHostedInterfaceKeepsItsOwnPixelsOnAScaledWindow)
{
    if (! hasDisplay())
        GTEST_SKIP() << "needs an X display";

    EditorRig rig;
    ASSERT_TRUE (rig.load ("Fixture Gain")) << rig.processor->getStatusText();
    auto* hosted = rig.probe().hosted (0);
    ASSERT_NE (hosted, nullptr);
    const auto own = hosted->getLocalBounds();
    ASSERT_GT (own.getWidth(), 0);

    for (const auto scale : { 2.0f, 1.5f, 1.0f })
    {
        rig.editor->setScaleFactor (scale);
        pumpFor (20);
        SCOPED_TRACE (scale);

        // On screen the window is `scale` times its size; the interface, shrunk by as much, is 1:1.
        const auto shown = hosted->getBoundsInParent().toFloat();
        EXPECT_NEAR (shown.getWidth() * scale, (float) own.getWidth(), 1.0f);
        EXPECT_NEAR (shown.getHeight() * scale, (float) own.getHeight(), 1.0f);
        EXPECT_NEAR (shown.getY(), 242.0f, 0.5f) << "under the controls";
        EXPECT_NEAR (shown.getCentreX(), (float) rig.editor->getWidth() / 2.0f, 1.0f) << "centred";
        // Within the whole pixels a window at 1.5 can have.
        EXPECT_NEAR ((float) rig.editor->getHeight(), (float) own.getHeight() / scale + 242.0f, 2.0f) << "the window holds it";
        EXPECT_GE ((float) rig.editor->getHeight() + 0.01f, (float) own.getHeight() / scale + 242.0f);
        EXPECT_EQ (hosted->getLocalBounds(), own) << "its own size, untouched";
    }
}
