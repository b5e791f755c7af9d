// What the editor draws itself: the grain background, the tabs, the headphones and the
// captions that depend on the mode.
#include "EditorRig.h"

#include <cmath>

#include "lookandfeel/Icons.h"

using namespace varnel;

using namespace varnel::test;

namespace
{
juce::Image draw (juce::Component& c)
{
    return c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f);
}

bool near (juce::Colour a, juce::Colour b, int tolerance)
{
    return std::abs (a.getAlpha() - b.getAlpha()) <= tolerance && std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance && std::abs (a.getBlue() - b.getBlue()) <= tolerance;
}
} // namespace

TEST (EditorPainting, GrainBackgroundIsTheSameOnEveryRebuild)
{
    const auto first = makeGrainBackground (740, 298);
    EXPECT_TRUE (samePixels (first, makeGrainBackground (740, 298)));
    EXPECT_EQ (first.getBounds(), juce::Rectangle<int> (0, 0, 740, 298));

    // The gradient runs from the top colour to the bottom one, with a faint grain over it.
    EXPECT_TRUE (near (first.getPixelAt (10, 0), juce::Colour (0xff1e1e21), 1));
    EXPECT_TRUE (near (first.getPixelAt (10, 297), juce::Colour (0xff141416), 1));
    int differing = 0;

    for (int x = 0; x < 740; ++x)
        differing += first.getPixelAt (x, 150) != first.getPixelAt (0, 150);

    EXPECT_GT (differing, 10) << "grain along a row of one gradient colour";
    EXPECT_EQ (makeGrainBackground (0, 0).getBounds(), juce::Rectangle<int> (0, 0, 1, 1));

    // The editor keeps one cache at its size in pixels: the logical grain drawn through
    // its scale, with the two panels over it. It is made when the size changes, never
    // while painting.
    EditorRig rig;
    auto p = rig.probe();
    const auto window = rig.editor->getLocalBounds();
    juce::Image scaled (juce::Image::RGB, window.getWidth(), window.getHeight(), false);
    {
        juce::Graphics g (scaled);
        g.fillAll (korrin::defaultPalette.background);
        g.addTransform (juce::AffineTransform::scale (1.2f));
        g.drawImageAt (first, 0, 0);
    }

    EXPECT_EQ (p.background().getBounds(), window);
    const juce::Rectangle<int> header (0, 0, window.getWidth(), 47);
    EXPECT_TRUE (samePixels (p.background().getClippedImage (header), scaled.getClippedImage (header)));

    for (const auto& inPanel : { juce::Point<int> (400, 100), juce::Point<int> (400, 200) })
        EXPECT_NE (p.background().getPixelAt (inPanel.x, inPanel.y), scaled.getPixelAt (inPanel.x, inPanel.y)) << "a panel at " << inPanel.toString();

    const auto* made = p.background().getPixelData();
    rig.snapshot();
    rig.snapshot();
    EXPECT_EQ (p.background().getPixelData(), made) << "painting made it again";

    rig.editor->setSize (1200, 600);
    EXPECT_EQ (p.background().getBounds(), juce::Rectangle<int> (0, 0, 1200, 600));
    EXPECT_NE (p.background().getPixelData(), made);
}

TEST (EditorPainting, IconTabPillIconAndDot)
{
    VarnelEditor::IconTab tab;
    tab.setSize (58, 26);
    tab.litColour = juce::Colour (0xff2586b3);

    // Idle: the faint white pill, brighter under the mouse.
    auto image = draw (tab);
    EXPECT_TRUE (near (image.getPixelAt (10, 13), juce::Colours::white.withAlpha ((juce::uint8) 0x11), 2));
    tab.setState (juce::Button::buttonOver);
    image = draw (tab);
    EXPECT_TRUE (near (image.getPixelAt (10, 13), juce::Colours::white.withAlpha ((juce::uint8) 0x1a), 2));
    tab.setState (juce::Button::buttonNormal);

    // Lit: filled with its colour; with no icon nothing else is drawn.
    tab.setToggleState (true, juce::dontSendNotification);
    image = draw (tab);
    EXPECT_EQ (image.getPixelAt (29, 13), tab.litColour);
    EXPECT_EQ (image.getPixelAt (0, 0).getAlpha(), 0) << "rounded corner";

    // The dot is drawn only for a dot x of 0 or more.
    const auto t = interfaceTabIcon (0, true);
    tab.icon = []
    { return juce::Path(); };
    const auto dotAt = t.dot.transformedBy (tabIconTransform (58.0f, 26.0f)).roundToInt();
    tab.dot = { -1.0f, -1.0f };
    EXPECT_EQ (draw (tab).getPixelAt (dotAt.x, dotAt.y), tab.litColour);
    tab.dot = t.dot;
    EXPECT_EQ (draw (tab).getPixelAt (dotAt.x, dotAt.y), juce::Colour (0xffeeeff4));

    // A real icon is stroked in the icon colour.
    tab.icon = t.icon;
    tab.dot = { -1.0f, -1.0f };
    EXPECT_GT (countNear (draw (tab), { 0, 0, 58, 26 }, juce::Colour (0xffeeeff4), 2), 10);
}

TEST (EditorPainting, HeadphonesLitAndIdle)
{
    VarnelEditor::Headphones phones ("Listen");
    phones.setSize (22, 22);
    phones.litColour = VarnelEditor::midColour;

    // An ear cup's middle, and a spot inside the circle away from the drawing.
    const juce::Point<int> cup (6, 13), inside (4, 11);

    auto image = draw (phones);
    EXPECT_EQ (image.getPixelAt (cup.x, cup.y), juce::Colour (0xffeeeff4));
    EXPECT_TRUE (near (image.getPixelAt (inside.x, inside.y), juce::Colours::white.withAlpha ((juce::uint8) 0x11), 2));

    phones.setToggleState (true, juce::dontSendNotification);
    image = draw (phones);
    EXPECT_EQ (image.getPixelAt (cup.x, cup.y), juce::Colours::white);
    EXPECT_EQ (image.getPixelAt (inside.x, inside.y), VarnelEditor::midColour);
    EXPECT_EQ (image.getPixelAt (0, 0).getAlpha(), 0) << "a circle, not a square";
}

TEST (EditorPainting, InterfaceCaptionOnlyInDualMono)
{
    EditorRig rig;
    auto p = rig.probe();
    const auto caption = (juce::Rectangle<float> ((float) p.interfaceTabs()[0].getX() + 2.0f, 145.0f, 130.0f, 14.0f) * 1.2f).getSmallestIntegerContainer();

    EXPECT_EQ (countInk (rig.snapshot(), caption, grey), 0);
    rig.processor->setMode (varnel::Mode::dualMono);
    pumpFor (30);
    EXPECT_GT (countInk (rig.snapshot(), caption, grey), 10);
}

/** The label under a headphone button, as the window shows it. */
juce::Image labelOf (EditorRig& rig, const juce::Component& button)
{
    return rig.snapshot().getClippedImage (rig.editor->getLocalArea (&button, juce::Rectangle<int> (-6, 22, 34, 10)));
}

/** How much light a label's text puts out over the dark panel: the same text gives the
    same amount wherever it falls between two pixels, another text another amount. */
float inkOf (const juce::Image& image)
{
    auto sum = 0.0f;

    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            sum += juce::jmax (0.0f, image.getPixelAt (x, y).getBrightness() - 0.2f);

    return sum;
}

TEST (EditorPainting, TheTwoHeadphonesCarryTheirOwnLabels)
{
    EditorRig rig;
    auto p = rig.probe();
    pumpFor (30);
    ASSERT_FALSE (p.listen()[0].getToggleState() || p.listen()[1].getToggleState()) << "both unlit";
    const auto mid = labelOf (rig, p.listen()[0]), side = labelOf (rig, p.listen()[1]);
    const auto differ = [] (float a, float b)
    { return std::abs (a - b) > 0.12f * juce::jmax (a, b); };

    EXPECT_GT (inkOf (mid), 5.0f) << "a label under Mid";
    EXPECT_TRUE (differ (inkOf (mid), inkOf (side))) << "Mid and Side look alike: " << inkOf (mid) << ", " << inkOf (side);

    // With M/S off they play left and right, and say so: in the same places, another text.
    rig.set ("ms", 0.0f);
    EXPECT_TRUE (pumpUntil ([&]
                            { return ! p.msShownOn(); }));
    const auto left = labelOf (rig, p.listen()[0]), right = labelOf (rig, p.listen()[1]);
    EXPECT_TRUE (differ (inkOf (left), inkOf (right)));
    EXPECT_FALSE (samePixels (left, mid)) << "left is not marked Mid";
    EXPECT_FALSE (samePixels (right, side)) << "right is not marked Side";
}
