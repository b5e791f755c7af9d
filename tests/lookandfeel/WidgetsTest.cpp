// The chooser field, the dots button, combo boxes and labels as the look and feel draws them.
#include "Pixels.h"

#include "lookandfeel/DotsButton.h"
#include "lookandfeel/GlassField.h"
#include "lookandfeel/KorrinLookAndFeel.h"

using namespace varnel;

using namespace varnel::test;

namespace
{
// The cast picks the withAlpha overload that takes 0 to 255; the float overload takes 0 to 1.
juce::Colour whiteAt (int alpha)
{
    return juce::Colours::white.withAlpha ((juce::uint8) alpha);
}

// Calls paintButton directly with the wanted mouse state, so no window or real mouse is needed. It
// is a template because juce::Button declares paintButton protected, so the call has to go through
// the concrete type.
template <typename ButtonType>
juce::Image paintButton (ButtonType& button, bool over, bool down)
{
    return render (button.getWidth(), button.getHeight(), [&] (juce::Graphics& g)
                   { button.paintButton (g, over, down); });
}
} // namespace

TEST (GlassField, FillByStateTextAreaAndChevron)
{
    GlassField field ("field");
    field.setSize (250, 26);
    field.setButtonText ({}); // a button starts with its name as its text

    struct Case
    {
        bool over, down;
        // Alpha of the white fill. Pressing wins over hovering: 0x21 is expected with the mouse
        // over the field or not.
        int alpha;
    };

    // x = 150 is clear of the text (empty here) and of the chevron near x = 235.
    for (const auto& c : { Case { false, false, 0x11 }, Case { true, false, 0x1a }, Case { true, true, 0x21 }, Case { false, true, 0x21 } })
        EXPECT_TRUE (pixelIs (paintButton (field, c.over, c.down), 150, 13, whiteAt (c.alpha), 1)) << c.over << c.down;

    // Chevron centred at (R.right - 15, R.centreY) = (234.5, 13): its strokes pass above and below.
    const auto idle = paintButton (field, false, false);
    // Each stroke pixel is compared with x = 150 in its own row, which holds the fill alone.
    // Antialiasing covers stroke pixels only partly, so the test asks for more alpha, not for an
    // exact value.
    EXPECT_GT (idle.getPixelAt (231, 12).getAlpha(), idle.getPixelAt (150, 12).getAlpha());
    EXPECT_GT (idle.getPixelAt (234, 14).getAlpha(), idle.getPixelAt (150, 14).getAlpha());

    // The text sits in (12, 0, w - 43, h - 1), left-aligned with an ellipsis, in any typeface.
    field.setButtonText ("A plugin with a rather long name that cannot fit into the chooser field at all");
    const auto drawn = paintButton (field, false, false);
    // Builds the expected picture from the idle one, taken while the text was empty, so only the
    // text's placement is in question. The text is read from the field at each call, so set it
    // first.
    const auto reference = [&] (juce::Rectangle<int> area)
    {
        return render (250, 26, [&] (juce::Graphics& g)
                       {
            g.drawImageAt (idle, 0, 0);
            g.setColour (korrin::defaultPalette.text);
            g.setFont (korrin::uiFont (12.5f, false));
            g.drawText (field.getButtonText(), area, juce::Justification::centredLeft, true); });
    };

    EXPECT_TRUE (sameImages (drawn, reference ({ 12, 0, 207, 25 })));

    // These two widths pin the text area to the pixel. The 207 text fills it exactly and would
    // gain an ellipsis if the field gave it less; the 208 text must be cut and would show whole if
    // the field gave it one pixel more.
    for (const auto width : { 207, 208 })
    {
        const auto text = textThatJustFits (korrin::uiFont (12.5f, false), width);
        // An empty result means that no mix of glyphs had exactly this width.
        ASSERT_TRUE (text.isNotEmpty());
        field.setButtonText (text);
        EXPECT_TRUE (sameImages (paintButton (field, false, false), reference ({ 12, 0, 207, 25 }))) << "text width " << width;
    }
    EXPECT_FALSE (sameImages (drawn, reference ({ 13, 0, 207, 25 })));
}

TEST (DotsButton, PressingIsDimmerThanHovering)
{
    DotsButton dots ("settings");
    dots.setSize (28, 28);

    struct Case
    {
        bool over, down;
        int alpha;
    };

    for (const auto& c : { Case { false, false, 0x0f }, Case { true, false, 0x1a }, Case { true, true, 0x0a } })
    {
        const auto image = paintButton (dots, c.over, c.down);

        // Dots of radius 26 x 0.085 = 2.21, 7.51 apart, centred at (14, 14); x = 10 lies between two.
        EXPECT_TRUE (pixelIs (image, 10, 14, whiteAt (c.alpha), 1)) << c.over << c.down;

        // The outer centres are 14 - 7.51 = 6.49 and 14 + 7.51 = 21.51, inside pixels 6 and 21.
        // The dots keep the same colour in all three states; only the fill behind them changes.
        for (const auto x : { 6, 14, 21 })
            EXPECT_TRUE (pixelIs (image, x, 14, korrin::defaultPalette.text, 1)) << "dot at " << x;
    }
}

TEST (ComboBox, PillWithChevronAndPositionedText)
{
    // Declared before the box so that it is destroyed after it, even when an ASSERT leaves the
    // test early.
    korrin::LookAndFeel lnf;
    juce::ComboBox box;
    box.setLookAndFeel (&lnf);
    box.setBounds (0, 0, 200, 26);

    auto* label = dynamic_cast<juce::Label*> (box.getChildComponent (0));
    ASSERT_NE (label, nullptr);
    // 200 - 12 - 166 leaves 22 pixels on the right, where the chevron is drawn.
    EXPECT_EQ (label->getBounds(), juce::Rectangle<int> (12, 0, 166, 26));
    EXPECT_EQ (label->getFont().getTypefaceName(), "Mulish");
    EXPECT_FLOAT_EQ (label->getFont().getHeight(), 12.5f);

    // The button rectangle is passed as zeros, so the chevron's place has to come from the box's
    // size.
    const auto image = render (200, 26, [&] (juce::Graphics& g)
                               { lnf.drawComboBox (g, 200, 26, false, 0, 0, 0, 0, box); });
    EXPECT_TRUE (pixelIs (image, 100, 13, whiteAt (0x11), 1));
    EXPECT_GT (image.getPixelAt (182, 12).getAlpha(), image.getPixelAt (100, 12).getAlpha()) << "chevron left arm";

    box.setBounds (0, 0, 20, 26);
    // The same margins would give 20 - 34 = -14.
    EXPECT_EQ (label->getWidth(), 0) << "a narrow box gives its text no room, never a negative width";
    box.setLookAndFeel (nullptr);
}

TEST (Label, OneFittedLineInTheLabelsFont)
{
    korrin::LookAndFeel lnf;
    juce::Label label ({}, "twelve words that would wrap onto several lines in a tall label");
    label.setLookAndFeel (&lnf);
    label.setBounds (0, 0, 90, 80);
    // Only the height and the bold style are expected to carry over: the reference draws with
    // uiFont at 14, bold.
    label.setFont (juce::Font (14.0f, juce::Font::bold));
    label.setMinimumHorizontalScale (0.6f);

    const auto drawn = render (90, 80, [&] (juce::Graphics& g)
                               { lnf.drawLabel (g, label); });
    // Takes the line limit and opacity as arguments, so one drawing routine serves the matching,
    // the wrapped and the disabled case.
    const auto reference = [&] (int lines, float alpha)
    {
        return render (90, 80, [&] (juce::Graphics& g)
                       {
            g.setColour (korrin::defaultPalette.text.withMultipliedAlpha (alpha));
            g.setFont (korrin::uiFont (14.0f, true));
            g.drawFittedText (label.getText(), label.getBorderSize().subtractedFrom (label.getLocalBounds()),
                              label.getJustificationType(), lines, 0.6f); });
    };

    EXPECT_TRUE (sameImages (drawn, reference (1, 1.0f)));
    // Shows that the text is long enough for the line limit to matter; otherwise the check above
    // would pass for a label that wraps.
    EXPECT_FALSE (sameImages (drawn, reference (3, 1.0f)));

    label.setEnabled (false);
    // A disabled label draws its text at half the alpha, with the layout unchanged.
    EXPECT_TRUE (sameImages (render (90, 80, [&] (juce::Graphics& g)
                                     { lnf.drawLabel (g, label); }),
                             reference (1, 0.5f)));
    label.setLookAndFeel (nullptr);
}
