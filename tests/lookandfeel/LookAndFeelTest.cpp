// Pixels drawn by the base look and feel for buttons, switches, sliders, labels and menu rows.
#include "Pixels.h"

#include "lookandfeel/KorrinLookAndFeel.h"

using namespace varnel;

using namespace varnel::test;

namespace
{
// Exercises the look and feel by drawing into offscreen images and probing single pixels, with no
// window on screen. Most drawing tests mount a component under a parent that carries the look and
// feel, call one draw method directly with the state flags they want, and compare the result with
// a colour worked out by hand. The slider tests instead paint a real slider through a component
// snapshot, so its own layout decides where values fall. Palette colours, label fonts and
// glassBounds are checked as returned values.
const auto white = juce::Colours::white;

// Takes alpha as 0 to 255. The cast selects the 8-bit overload of withAlpha; the float overload
// would read the number as a 0 to 1 opacity.
juce::Colour whiteAt (int alpha)
{
    return white.withAlpha ((juce::uint8) alpha);
}

/** A component with the look and feel, inside a parent that can be disabled. */
template <typename ComponentType>
struct Mounted
{
    // The look and feel is set on the parent alone and the component finds it by inheritance, so
    // the component has to be added as a child.
    explicit Mounted (korrin::LookAndFeel& lnf, int width, int height)
    {
        parent.setLookAndFeel (&lnf);
        parent.setBounds (0, 0, width, height);
        parent.addAndMakeVisible (component);
        component.setBounds (0, 0, width, height);
    }

    // Detaches the look and feel while it still exists, since JUCE expects no component to be
    // using one when it is destroyed.
    ~Mounted() { parent.setLookAndFeel (nullptr); }

    // Declared before component so that it is destroyed after it; the child leaves a parent that
    // is still alive.
    juce::Component parent;
    ComponentType component;
};
} // namespace

TEST (LookAndFeelColours, DerivedColoursOfThePalette)
{
    korrin::LookAndFeel lnf;

    struct Case
    {
        int id;
        juce::uint32 argb;
    };

    // Several entries share a base colour and differ in alpha: the text highlight is 161cfc at
    // 0x80, about half, and the highlighted menu row is the same colour opaque. The menu
    // background's 0xe6 is 230 of 255, about 90 percent.
    for (const auto& c : { Case { juce::ResizableWindow::backgroundColourId, 0xff050507 },
                           Case { juce::Label::outlineWhenEditingColourId, 0xff585cfc },
                           Case { juce::TextEditor::focusedOutlineColourId, 0xff585cfc },
                           Case { juce::TextEditor::highlightColourId, 0x80161cfc },
                           Case { juce::ComboBox::outlineColourId, 0x00000000 },
                           Case { juce::PopupMenu::backgroundColourId, 0xe628282c },
                           Case { juce::PopupMenu::highlightedBackgroundColourId, 0xff161cfc },
                           Case { juce::Slider::backgroundColourId, 0xff2e2f37 } })
        EXPECT_EQ (lnf.findColour (c.id).getARGB(), c.argb) << "colour id 0x" << juce::String::toHexString (c.id);

    // Translucent menus make the framework create their windows non-opaque.
    EXPECT_FALSE (lnf.findColour (juce::PopupMenu::backgroundColourId).isOpaque());
}

TEST (ButtonBackground, OutlineButtonStates)
{
    struct Case
    {
        bool highlighted, down, enabled;
        // Down wins over highlighted: both flags together give 0x1f, the same as down alone, and
        // 0x12 needs highlighted without down.
        int fillAlpha;
        // Disabled is 0xff x 0.4 = 102, which is 0x66.
        int outlineAlpha;
    };

    // The hover fill ignores the enabled state; the outline takes alpha x 0.4 when disabled.
    const Case cases[] = {
        { false, false, true, 0x00, 0xff },
        { true, false, true, 0x12, 0xff },
        { true, true, true, 0x1f, 0xff },
        { false, true, true, 0x1f, 0xff },
        { false, false, false, 0x00, 0x66 },
        { true, false, false, 0x12, 0x66 },
    };

    korrin::LookAndFeel lnf;

    for (const auto& c : cases)
    {
        Mounted<juce::TextButton> button (lnf, 80, 24);
        button.parent.setEnabled (c.enabled); // a disabled parent disables the button

        // The state flags are passed in directly, so no mouse events are needed. The transparent
        // background colour is what gives the outline style here; the filled test passes an opaque
        // one.
        const auto image = render (80, 24, [&] (juce::Graphics& g)
                                   { lnf.drawButtonBackground (g, button.component, juce::Colours::transparentBlack, c.highlighted, c.down); });

        SCOPED_TRACE (testing::Message() << "highlighted " << c.highlighted << " down " << c.down << " enabled " << c.enabled);
        EXPECT_TRUE (pixelIs (image, 40, 12, whiteAt (c.fillAlpha), 0));

        // Row 0 is covered by the whole 1-pixel outline and half by the fill below it.
        const auto outline = korrin::colours::outlineMuted.withAlpha ((juce::uint8) c.outlineAlpha);
        // The outline lies over the half-covered fill. For 0x1f the integer division gives 15, and
        // the tolerance of 2 absorbs such rounding.
        EXPECT_TRUE (pixelIs (image, 40, 0, over (outline, whiteAt (c.fillAlpha / 2)), 2));
    }
}

TEST (ButtonBackground, FilledButtonStates)
{
    struct Case
    {
        bool highlighted, down, enabled;
        // JUCE scales by 1 / (1 + amount). For red, 0x2f = 47: darker gives 47 / 1.2 = 39.2, cut
        // to 0x27, and brighter gives 255 - 208 / 1.12 = 69.3, cut to 0x45. Disabled keeps the
        // colour and takes alpha 0x66.
        juce::uint32 expected;
    };

    // 0xff2f3038 darkened by 0.2 and brightened by 0.12, channel by channel truncated.
    const Case cases[] = {
        { false, false, true, 0xff2f3038 },
        { true, false, true, 0xff45464d },
        { true, true, true, 0xff27282e },
        { false, false, false, 0x662f3038 },
    };

    korrin::LookAndFeel lnf;

    for (const auto& c : cases)
    {
        Mounted<juce::TextButton> button (lnf, 80, 24);
        // Disables the button itself, where the outline test disables its parent; isEnabled() is
        // false on the button in both cases.
        button.component.setEnabled (c.enabled);

        const auto image = render (80, 24, [&] (juce::Graphics& g)
                                   { lnf.drawButtonBackground (g, button.component, korrin::defaultPalette.control, c.highlighted, c.down); });

        EXPECT_TRUE (pixelIs (image, 40, 12, juce::Colour (c.expected), 1)) << "highlighted " << c.highlighted << " down " << c.down;
    }
}

TEST (ToggleSwitch, TrackAndKnobFollowTheState)
{
    korrin::LookAndFeel lnf;

    // 80 x 26: the track spans x 44.5 ... 74.5 and y 4.5 ... 21.5; the knob is 14 wide.
    struct Case
    {
        bool on;
        // Probe columns that avoid each other's shape. On, the knob spans 59 to 73, so 66 is its
        // centre and 50 is bare track to its left. Off, it spans 46 to 60, so 53 is its centre and
        // 68 is bare track to its right.
        int trackX, knobX;
        juce::Colour track;
    };

    // The off track is translucent and lies on the pill behind it, so the expected pixel is the
    // two whites composited, not the track's own alpha.
    const auto offTrack = over (whiteAt (0x29), whiteAt (0x0e));

    for (const auto& c : { Case { true, 50, 66, korrin::colours::switchOn }, Case { false, 68, 53, offTrack } })
    {
        Mounted<juce::ToggleButton> toggle (lnf, 80, 26);
        toggle.component.setToggleState (c.on, juce::dontSendNotification);

        const auto image = render (80, 26, [&] (juce::Graphics& g)
                                   { lnf.drawToggleButton (g, toggle.component, false, false); });

        EXPECT_TRUE (pixelIs (image, c.trackX, 13, c.track, 2)) << "on " << c.on;
        EXPECT_TRUE (pixelIs (image, c.knobX, 13, white, 1)) << "on " << c.on;

        // The track's rounded left end reaches x = 44.5: column 45 is covered, column 43 is bare pill.
        if (c.on)
        {
            EXPECT_TRUE (pixelIs (image, 45, 13, korrin::colours::switchOn, 2));
            EXPECT_TRUE (pixelIs (image, 43, 13, whiteAt (0x0e), 1));
        }
    }
}

TEST (ToggleSwitch, LabelAreaIsEmptyAtFiftyThreePixelsOrLess)
{
    korrin::LookAndFeel lnf;

    // Builds a fresh switch for each call, so two results can differ through width and text alone.
    const auto draw = [&lnf] (int width, const juce::String& text)
    {
        Mounted<juce::ToggleButton> toggle (lnf, width, 26);
        toggle.component.setButtonText (text);
        return render (width, 26, [&] (juce::Graphics& g)
                       { lnf.drawToggleButton (g, toggle.component, false, false); });
    };

    // Comparing against the same switch without text keeps this independent of the typeface.
    EXPECT_TRUE (sameImages (draw (53, "Bypass"), draw (53, {})));
    // At 40 pixels the space left for text would be negative (40 - 53 = -13), which must draw
    // nothing, just as zero does. At 80 there are 80 - 53 = 27 pixels.
    EXPECT_TRUE (sameImages (draw (40, "Bypass"), draw (40, {})));
    EXPECT_FALSE (sameImages (draw (80, "Bypass"), draw (80, {})));

    // At 80 pixels the text area is (12, 0, 27, 25): a text of exactly that width is drawn whole,
    // one a pixel wider is cut, whatever the typeface.
    const auto font = korrin::uiFont (12.5f, false);

    // 27 is the widest text that fits and 28 the first that does not, so an area wrong by one
    // pixel at its right edge shows up in one of the two.
    for (const auto width : { 27, 28 })
    {
        const auto text = textThatJustFits (font, width);
        // An empty text would make the comparison pass without drawing any letters, so the test
        // stops here instead.
        ASSERT_TRUE (text.isNotEmpty());
        const auto reference = render (80, 26, [&] (juce::Graphics& g)
                                       {
            // The textless switch goes down first and the text on top of it, so the letters' soft
            // edges blend with the same pixels as in the real drawing.
            g.drawImageAt (draw (80, {}), 0, 0);
            g.setColour (korrin::defaultPalette.text);
            g.setFont (font);
            // The final false turns ellipses off, so the 28-pixel text is cut in the reference
            // without dots being added.
            g.drawText (text, juce::Rectangle<int> (12, 0, 27, 25), juce::Justification::centredLeft, false); });
        EXPECT_TRUE (sameImages (draw (80, text), reference)) << "text width " << width;
    }

    // The switch is still there at 53 pixels: track at x 17.5 ... 47.5, off knob at 19 ... 33.
    EXPECT_TRUE (pixelIs (draw (53, "Bypass"), 26, 13, white, 1));
}

TEST (LinearSlider, ValueBarOrigin)
{
    struct Case
    {
        const char* name;
        double minimum, maximum, value;
        // A void fillFrom leaves the choice to the range: symmetric ranges start the bar at the
        // middle, others at the left end.
        juce::var fillFrom, cap;
        // With fillFrom 0.75 and value 0.5 the bar covers 0.5 to 0.75, so 0.6 is filled and 0.25
        // is bare. With fillFrom 24 and value 12 it covers 12 to 24, which leaves 6 bare even
        // though a bar from the middle would fill it.
        double filledAt, unfilledAt; // values whose positions must be filled / bare track
    };

    const Case cases[] = {
        { "symmetric range fills from the middle", -24.0, 24.0, 12.0, {}, {}, 6.0, -6.0 },
        { "symmetric range below zero", -24.0, 24.0, -12.0, {}, {}, -6.0, 6.0 },
        { "0 ... 1 fills from the left", 0.0, 1.0, 0.5, {}, {}, 0.1, 0.8 },
        { "fillFrom wins", 0.0, 1.0, 0.5, 0.75, {}, 0.6, 0.25 },
        { "fillFrom wins over symmetry", -24.0, 24.0, 12.0, 24.0, {}, 18.0, 6.0 },
    };

    korrin::LookAndFeel lnf;
    const auto trackColour = juce::Colour (0xff2fa8e0);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::Slider slider (juce::Slider::LinearHorizontal, juce::Slider::NoTextBox);
        slider.setLookAndFeel (&lnf);
        slider.setColour (juce::Slider::trackColourId, trackColour);
        slider.setBounds (0, 0, 200, 20);
        slider.setRange (c.minimum, c.maximum);
        slider.setValue (c.value, juce::dontSendNotification);

        // The property is set for cases that give one, so the others test the fallback with the
        // property absent.
        if (! c.fillFrom.isVoid())
            slider.getProperties().set ("fillFrom", c.fillFrom);

        const auto image = slider.createComponentSnapshot (slider.getLocalBounds(), true, 1.0f);
        // Asks the slider for the pixel, so the probes follow whatever margin its layout leaves at
        // the ends of the track.
        const auto xOf = [&slider] (double v)
        { return juce::roundToInt (slider.getPositionOfValue (v)); };

        // Row 9 lies inside both the 2-pixel track (9 ... 11) and the 4-pixel bar (8 ... 12).
        EXPECT_TRUE (pixelIs (image, xOf (c.filledAt), 9, trackColour, 1));
        EXPECT_TRUE (pixelIs (image, xOf (c.unfilledAt), 9, korrin::colours::trackBackground, 1));

        slider.setLookAndFeel (nullptr);
    }
}

TEST (LinearSlider, CapDimsTheTrackBeyondIt)
{
    korrin::LookAndFeel lnf;
    juce::Slider slider (juce::Slider::LinearHorizontal, juce::Slider::NoTextBox);
    slider.setLookAndFeel (&lnf);
    slider.setBounds (0, 0, 200, 20);
    slider.setRange (0.0, 1.0);
    slider.setValue (0.1, juce::dontSendNotification);
    // Splits the range into three parts: the bar up to 0.1, plain track up to 0.5 and dimmed track
    // after it. The probes at 0.3 and 0.8 fall in the second and third.
    slider.getProperties().set ("cap", 0.5);

    const auto image = slider.createComponentSnapshot (slider.getLocalBounds(), true, 1.0f);
    const auto xOf = [&slider] (double v)
    { return juce::roundToInt (slider.getPositionOfValue (v)); };

    EXPECT_TRUE (pixelIs (image, xOf (0.3), 9, korrin::colours::trackBackground, 1));
    EXPECT_TRUE (pixelIs (image, xOf (0.8), 9, korrin::colours::trackBackground.withMultipliedAlpha (0.35f), 1));
    slider.setLookAndFeel (nullptr);
}

TEST (LabelFont, MulishWithTheLabelsSizeAndWeight)
{
    struct Case
    {
        const char* style;
        const char* expected;
    };

    korrin::LookAndFeel lnf;

    // Bold has to be a word of its own: "Bold Italic" counts, while "SemiBold" and "ExtraBold"
    // fall back to Regular. Italic is dropped, and the label's own family is replaced while its
    // height is kept.
    for (const auto& c : { Case { "SemiBold", "Regular" }, Case { "Bold Italic", "Bold" }, Case { "Bold", "Bold" },
                           Case { "ExtraBold", "Regular" }, Case { "Italic", "Regular" }, Case { "Regular", "Regular" } })
    {
        juce::Label label;
        label.setFont (juce::Font ("Some Family", c.style, 17.0f));

        const auto font = lnf.getLabelFont (label);
        EXPECT_EQ (font.getTypefaceName(), "Mulish") << c.style;
        EXPECT_EQ (font.getTypefaceStyle(), c.expected) << c.style;
        EXPECT_FLOAT_EQ (font.getHeight(), 17.0f) << c.style;
    }
}

TEST (PopupMenuItem, RowFillByState)
{
    struct Case
    {
        bool active, highlighted, ticked;
        juce::Colour fill;
    };

    // Highlight wins over the tick, but needs an active row. The tick's fill does not depend on
    // active, so an inactive ticked row still gets 0x17.
    const Case cases[] = {
        { true, true, false, korrin::colours::menuHighlight },
        { true, true, true, korrin::colours::menuHighlight },
        { true, false, true, whiteAt (0x17) },
        { false, true, true, whiteAt (0x17) }, // an inactive item is never highlighted
        { false, true, false, juce::Colour (0x00000000) },
        { true, false, false, juce::Colour (0x00000000) },
    };

    korrin::LookAndFeel lnf;

    for (const auto& c : cases)
    {
        const auto image = render (120, 24, [&] (juce::Graphics& g)
                                   { lnf.drawPopupMenuItem (g, { 0, 0, 120, 24 }, false, c.active, c.highlighted, c.ticked, false, {}, {}, nullptr, nullptr); });

        // x = 8 is inside the row shape (from x = 5) and left of the text (from x = 13).
        EXPECT_TRUE (pixelIs (image, 8, 12, c.fill, 1)) << c.active << c.highlighted << c.ticked;
    }
}

TEST (PopupMenuItem, SeparatorNeedsMoreThanSixteenPixels)
{
    korrin::LookAndFeel lnf;

    // 16 and 17 sit on either side of the limit. At 17 the probe below reads column 17 / 2 = 8,
    // the middle one.
    for (const auto width : { 0, 1, 10, 16, 17, 40 })
    {
        const auto image = render (width, 10, [&] (juce::Graphics& g)
                                   { lnf.drawPopupMenuItem (g, { 0, 0, width, 10 }, true, true, false, false, false, {}, {}, nullptr, nullptr); });

        EXPECT_EQ (isEmpty (image), width <= 16) << "width " << width;

        if (width > 16)
        {
            EXPECT_TRUE (pixelIs (image, width / 2, 5, whiteAt (0x1a), 1));
        }
    }
}

TEST (TinyComponents, NeverDrawWithNegativeSizes)
{
    struct Size
    {
        int w, h;
    };

    for (const auto& s : { Size { 0, 0 }, Size { 1, 1 }, Size { 1, 20 }, Size { 30, 1 } })
    {
        // glassBounds is one pixel smaller than the component each way and stops at zero: 30 x 1
        // gives 29 x 0, and 0 x 0 stays 0 x 0 rather than becoming -1 x -1.
        const auto r = korrin::glassBounds (s.w, s.h);
        EXPECT_FLOAT_EQ (r.getWidth(), (float) juce::jmax (s.w - 1, 0));
        EXPECT_FLOAT_EQ (r.getHeight(), (float) juce::jmax (s.h - 1, 0));
    }

    korrin::LookAndFeel lnf;

    // A 1-pixel-high button, drawn below a margin: nothing may reach above its top edge.
    Mounted<juce::TextButton> button (lnf, 30, 1);
    const auto image = render (30, 4, [&] (juce::Graphics& g)
                               {
        // Moves the button down to row 2. Drawn at row 0, anything reaching above its top edge
        // would be clipped by the image and go unnoticed.
        g.setOrigin (0, 2);
        lnf.drawButtonBackground (g, button.component, juce::Colours::transparentBlack, true, false); });

    for (int x = 0; x < 30; ++x)
        EXPECT_EQ (image.getPixelAt (x, 0).getAlpha(), 0) << "x " << x;
}
