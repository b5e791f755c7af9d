/*
 * Draws JUCE's buttons, switches, menus, combo boxes, labels and horizontal sliders in a dark
 * glass style. The constructor fills the colour table; JUCE then calls the draw and font methods
 * as controls repaint, and these mix colours found on the control, the palette and fixed
 * constants. Bodies come from glassBounds and most edges from drawGlassRim. Menu rows and headers
 * go through two scaled methods, so a subclass can draw them at another size. Font sizes are
 * repeated between getters and draw methods and have to change together.
 */
#include "KorrinLookAndFeel.h"

#include <cmath>

namespace varnel
{
namespace korrin
{
namespace
{
// Alpha multiplier for a control. JUCE's isEnabled is also false when a parent is disabled, so a
// whole disabled group fades together.
float disabledFactor (const juce::Component& c, float whenDisabled)
{
    return c.isEnabled() ? 1.0f : whenDisabled;
}

// Under the default rounding mode ties go to the even neighbour: 19.5 gives 20, but 6.5 gives 6.
int roundHalfEven (float v)
{
    return (int) std::nearbyint (v);
}
} // namespace

LookAndFeel::LookAndFeel()
{
    applyPalette();
}

LookAndFeel::~LookAndFeel() = default;

// Copies colours into the table that findColour reads. Methods that read the palette pointer
// directly would follow a new palette at once, while these entries keep the old values until this
// runs again.
void LookAndFeel::applyPalette()
{
    const auto& p = *palette;
    const auto transparent = juce::Colour (0x00000000);
    const auto brightAccent = colours::accent.brighter (0.4f);

    setColour (juce::ResizableWindow::backgroundColourId, p.background);
    setColour (juce::Label::textColourId, p.text);
    setColour (juce::Label::backgroundColourId, transparent);
    setColour (juce::Label::textWhenEditingColourId, p.text);
    setColour (juce::Label::backgroundWhenEditingColourId, colours::fieldBackground);
    setColour (juce::Label::outlineWhenEditingColourId, brightAccent);
    setColour (juce::TextEditor::textColourId, p.text);
    setColour (juce::TextEditor::backgroundColourId, colours::fieldBackground);
    setColour (juce::TextEditor::outlineColourId, p.control);
    setColour (juce::TextEditor::focusedOutlineColourId, brightAccent);
    // The cast picks the byte overload of withAlpha; a plain int would be ambiguous between byte
    // and float. 0x80 is about half opaque, so selected text stays readable.
    setColour (juce::TextEditor::highlightColourId, colours::accent.withAlpha ((juce::uint8) 0x80));
    setColour (juce::CaretComponent::caretColourId, p.text);
    setColour (juce::Slider::trackColourId, colours::accent);
    setColour (juce::Slider::backgroundColourId, colours::trackBackground);
    setColour (juce::TextButton::buttonColourId, p.control);
    setColour (juce::TextButton::textColourOffId, p.text);
    setColour (juce::TextButton::textColourOnId, p.text);
    setColour (juce::ToggleButton::textColourId, p.text);
    setColour (juce::ComboBox::textColourId, p.text);
    setColour (juce::ComboBox::backgroundColourId, p.control);
    // drawComboBox draws its own rim and never reads this entry.
    setColour (juce::ComboBox::outlineColourId, transparent);
    setColour (juce::PopupMenu::backgroundColourId, colours::menuBackground);
    setColour (juce::PopupMenu::textColourId, p.text);
    setColour (juce::PopupMenu::headerTextColourId, p.textDim);
    setColour (juce::PopupMenu::highlightedBackgroundColourId, colours::accent);
    setColour (juce::PopupMenu::highlightedTextColourId, juce::Colours::white);
}

//==============================================================================
void LookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour,
                                        bool isHighlighted, bool isDown)
{
    // A 100 x 25 button gets a 99 x 24 body starting at (0.5, 0.5). The radius is half the body's
    // height, here 12, which makes the ends full half circles.
    const auto r = glassBounds (button.getWidth(), button.getHeight());
    const auto corner = r.getHeight() * 0.5f;
    const auto e = disabledFactor (button, 0.4f);

    // A background colour with alpha 0 selects the outline-only look; any other alpha gives a
    // filled pill without an outline.
    if (backgroundColour.getAlpha() != 0)
    {
        auto c = backgroundColour;

        // Pressed is tested first because a pressed button is normally highlighted too.
        if (isDown)
            c = c.darker (0.2f);
        else if (isHighlighted)
            c = c.brighter (0.12f);

        // Multiplying keeps the translucency the colour already had; setting the alpha would
        // overwrite it.
        g.setColour (c.withMultipliedAlpha (e));
        g.fillRoundedRectangle (r, corner);
        return;
    }

    // Outline-only button: the hover fill shows even when disabled.
    if (isHighlighted || isDown)
    {
        g.setColour (whiteAlpha (isDown ? 0x1f : 0x12));
        g.fillRoundedRectangle (r, corner);
    }

    g.setColour (colours::outlineMuted.withMultipliedAlpha (e));
    // The body is inset by half a unit, so this 1-unit stroke covers 0 to 1 at the edge and is not
    // cut off by the component's bounds.
    g.drawRoundedRectangle (r, corner, 1.0f);
}

// JUCE measures fit-to-text widths with this font, whereas drawButtonText sets its own copy. If
// the two sizes differ, fitted buttons come out too wide or too narrow.
juce::Font LookAndFeel::getTextButtonFont (juce::TextButton&, int)
{
    return uiFont (12.5f, false);
}

void LookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    const auto id = button.getToggleState() ? juce::TextButton::textColourOnId : juce::TextButton::textColourOffId;
    g.setColour (button.findColour (id).withMultipliedAlpha (disabledFactor (button, 0.45f)));
    g.setFont (uiFont (12.5f, false));
    // Leaves 8 units free on each side, with the width held at 0 for buttons narrower than 16. The
    // final false turns the ellipsis off.
    g.drawText (button.getButtonText(),
                juce::Rectangle<int> (8, 0, juce::jmax (button.getWidth() - 16, 0), juce::jmax (button.getHeight(), 0)),
                juce::Justification::centred, false);
}

void LookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool isHighlighted, bool)
{
    const auto w = button.getWidth();
    const auto h = button.getHeight();
    const auto r = glassBounds (w, h);
    const auto corner = r.getHeight() * 0.5f;

    g.setColour (whiteAlpha (isHighlighted ? 0x17 : 0x0e));
    g.fillRoundedRectangle (r, corner);
    drawGlassRim (g, r, corner);

    g.setColour (palette->text);
    g.setFont (uiFont (12.5f, false));
    // The 53 units taken off keep the text clear of the switch. At width 200 the text runs from 12
    // to 159 and the track starts at 199.5 - 35 = 164.5.
    g.drawText (button.getButtonText(), juce::Rectangle<int> (12, 0, juce::jmax (w - 53, 0), juce::jmax (h - 1, 0)),
                juce::Justification::centredLeft, false);

    const auto on = button.getToggleState();
    const juce::Rectangle<float> track (r.getRight() - 35.0f, r.getCentreY() - 8.5f, 30.0f, 17.0f);
    g.setColour (on ? colours::switchOn : whiteAlpha (0x29));
    g.fillRoundedRectangle (track, 8.5f);

    juce::Path knob;
    // The 14-unit knob keeps a 1.5-unit gap in both positions: off it starts at 1.5, on it ends at
    // 14.5 + 14 = 28.5 of the track's 30.
    knob.addEllipse (track.getX() + (on ? 14.5f : 1.5f), track.getY() + 1.5f, 14.0f, 14.0f);
    // The shadow also falls inside the knob's outline, so it has to be painted before the white
    // fill covers it.
    juce::DropShadow (blackAlpha (0x59), 3, { 0, 1 }).drawForPath (g, knob);
    g.setColour (juce::Colours::white);
    g.fillPath (knob);
}

//==============================================================================
void LookAndFeel::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    g.fillAll (juce::Colour (0x00000000));

    // The fill stops at the rounded outline, which leaves the menu's corners unpainted.
    const auto r = glassBounds (width, height);
    g.setColour (colours::menuBackground);
    g.fillRoundedRectangle (r, 8.0f);
    drawGlassRim (g, r, 8.0f);
}

// Shortcut text, icon, sub-menu flag and custom text colour are not used. With the chevron off,
// the text keeps the full width between the margins.
void LookAndFeel::drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area,
                                     bool isSeparator, bool isActive, bool isHighlighted, bool isTicked, bool,
                                     const juce::String& text, const juce::String&,
                                     const juce::Drawable*, const juce::Colour*)
{
    drawScaledMenuItem (g, area, isSeparator, isActive, isHighlighted, isTicked, false, text, 1.0f);
}

void LookAndFeel::drawPopupMenuSectionHeader (juce::Graphics& g, const juce::Rectangle<int>& area,
                                              const juce::String& sectionName)
{
    drawScaledSectionHeader (g, area, sectionName, 1.0f);
}

// JUCE sizes menu items with this font, so it has to match the 13-unit font that
// drawScaledMenuItem uses at scale 1, or texts get shortened.
juce::Font LookAndFeel::getPopupMenuFont()
{
    return uiFont (13.0f, false);
}

// Margins, radii and fonts grow with s, while the separator's thickness and the half-unit row gaps
// stay fixed so that they remain fine lines.
void LookAndFeel::drawScaledMenuItem (juce::Graphics& g, juce::Rectangle<int> area, bool isSeparator, bool isActive,
                                      bool isHighlighted, bool isTicked, bool showSubMenuChevron,
                                      const juce::String& text, float s)
{
    if (isSeparator)
    {
        const auto x1 = (float) area.getX() + 8.0f * s;
        const auto x2 = (float) area.getRight() - 8.0f * s;

        // A row of 16 * s or less has no room between the margins and draws no line.
        if (x2 > x1)
        {
            g.setColour (whiteAlpha (0x1a));
            g.fillRect (juce::Rectangle<float> (x1, (float) (area.getY() + area.getHeight() / 2), x2 - x1, 1.0f));
        }

        return;
    }

    const auto pad = 5.0f * s;
    // Half a unit is left free above and below, so fills of neighbouring rows stay 1 unit apart: a
    // 24-unit row fills 0.5 to 23.5 and the next starts at 24.5.
    const juce::Rectangle<float> row ((float) area.getX() + pad, (float) area.getY() + 0.5f,
                                      juce::jmax ((float) area.getWidth() - 2.0f * pad, 0.0f),
                                      (float) juce::jmax (area.getHeight() - 1, 0));

    // Hover wins over the tick's fill. A disabled row gets no hover fill, but still shows the
    // fainter one when ticked.
    if (isActive && isHighlighted)
    {
        g.setColour (colours::menuHighlight);
        g.fillRoundedRectangle (row, pad);
    }
    else if (isTicked)
    {
        g.setColour (whiteAlpha (0x17));
        g.fillRoundedRectangle (row, pad);
    }

    // Inactive is tested first so that hovering a disabled row does not turn its text white.
    const auto colour = ! isActive      ? palette->textDim.withAlpha ((juce::uint8) 0x99)
                        : isHighlighted ? juce::Colours::white
                                        : palette->text;

    // At scale 1.5 the margin is 19.5 rounded to 20, so a 200-unit row has 160 for text, and 139
    // once the 21 for a chevron is taken off.
    const auto m = roundHalfEven (13.0f * s);
    auto textWidth = juce::jmax (area.getWidth() - 2 * m, 0);

    if (showSubMenuChevron)
        textWidth = juce::jmax (textWidth - roundHalfEven (14.0f * s), 0);

    g.setColour (colour);
    g.setFont (uiFont (13.0f * s, false));
    g.drawText (text, juce::Rectangle<int> (area.getX() + m, area.getY(), textWidth, juce::jmax (area.getHeight(), 0)),
                juce::Justification::centredLeft, true);

    if (showSubMenuChevron)
    {
        // Centre of the chevron. At scale 1 in a 200-unit row it is 186 and the shape starts at
        // 184.25, clear of the text, which ends at 173.
        const auto ax = (float) area.getRight() - 14.0f * s;
        const auto cy = (float) (area.getY() + area.getHeight() / 2);

        juce::Path chevron;
        chevron.startNewSubPath (ax - 1.75f * s, cy - 3.5f * s);
        chevron.lineTo (ax + 1.75f * s, cy);
        chevron.lineTo (ax - 1.75f * s, cy + 3.5f * s);

        // Derived from the row's text colour, so the chevron follows the hover and disabled
        // states.
        g.setColour (colour.withMultipliedAlpha (0.8f));
        g.strokePath (chevron, juce::PathStrokeType (1.3f * s, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }
}

void LookAndFeel::drawScaledSectionHeader (juce::Graphics& g, juce::Rectangle<int> area, const juce::String& sectionName,
                                           float s)
{
    const auto m = roundHalfEven (12.0f * s);
    g.setColour (palette->textDim);
    g.setFont (uiFont (11.5f * s, false));
    g.drawText (sectionName,
                juce::Rectangle<int> (area.getX() + m, area.getY(), juce::jmax (area.getWidth() - 2 * m, 0),
                                      juce::jmax (area.getHeight(), 0)),
                juce::Justification::centredLeft, true);
}

//==============================================================================
void LookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool, int, int, int, int, juce::ComboBox& box)
{
    const auto r = glassBounds (width, height);
    // Slightly more than half the body's height, which is 1 less than the component's; JUCE limits
    // a corner to half the side, so the ends are still round.
    const auto corner = (float) height * 0.5f;

    // Passing true counts child components. Without it the hover would go out while the mouse is
    // over the label that holds the text.
    g.setColour (whiteAlpha (box.isMouseOver (true) ? 0x1a : 0x11));
    g.fillRoundedRectangle (r, corner);
    drawGlassRim (g, r, corner);

    drawDownChevron (g, { (float) width - 15.0f, (float) height * 0.5f });
}

juce::Font LookAndFeel::getComboBoxFont (juce::ComboBox&)
{
    return uiFont (12.5f, false);
}

void LookAndFeel::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    // The label ends 22 units before the right edge and the chevron of drawComboBox begins 18.5
    // before it, so they do not touch. At width 120 the label spans 12 to 98.
    label.setBounds (12, 0, juce::jmax (box.getWidth() - 34, 0), box.getHeight());

    const auto font = uiFont (12.5f, false);

    // Repositioning happens on each resize, so an unchanged font is left alone to spare a repaint.
    if (label.getFont() != font)
    {
        label.setFont (font);
        label.repaint();
    }
}

//==============================================================================
void LookAndFeel::drawLabel (juce::Graphics& g, juce::Label& label)
{
    g.fillAll (label.findColour (juce::Label::backgroundColourId));

    // While editing, the child text editor shows the text; drawing it here too would double it.
    // The background is already painted by then.
    if (label.isBeingEdited())
        return;

    g.setColour (label.findColour (juce::Label::textColourId).withMultipliedAlpha (disabledFactor (label, 0.5f)));
    g.setFont (getLabelFont (label));
    // One line at most: text that is too long is first squeezed, down to the label's minimum
    // scale, before it is cut.
    g.drawFittedText (label.getText(), label.getBorderSize().subtractedFrom (label.getLocalBounds()),
                      label.getJustificationType(), 1, label.getMinimumHorizontalScale());
}

// Takes height and boldness from the label's font and drops the rest, such as family and italics:
// a "Bold Italic" label comes out in plain Bold.
juce::Font LookAndFeel::getLabelFont (juce::Label& label)
{
    const auto& font = label.getFont();
    return uiFont (font.getHeight(), styleIsBold (font.getTypefaceStyle()));
}

bool LookAndFeel::styleIsBold (const juce::String& styleName)
{
    // Checks the characters around each match. "SemiBold" matches at 4 after the letter i, and the
    // search from 5 finds nothing, so the result is false. At the string's end, the character read
    // is JUCE's terminating zero, which counts as a word end.
    for (int i = styleName.indexOf ("Bold"); i >= 0; i = styleName.indexOf (i + 1, "Bold"))
    {
        const auto before = i > 0 ? styleName[i - 1] : juce::juce_wchar (' ');
        const auto after = styleName[i + 4];

        if (! juce::CharacterFunctions::isLetterOrDigit (before) && ! juce::CharacterFunctions::isLetterOrDigit (after))
            return true;
    }

    return false;
}

//==============================================================================
void LookAndFeel::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height,
                                    float sliderPos, float, float, juce::Slider::SliderStyle, juce::Slider& slider)
{
    // Draws a horizontal track whatever the style. Two optional properties on the slider steer it:
    // "cap" is a proportion of the track's length, "fillFrom" a value in the slider's own range.
    const auto left = (float) x;
    const auto right = (float) (x + width);
    const auto span = right - left;
    const auto cy = (float) y + (float) height * 0.5f;
    const auto& props = slider.getProperties();

    // A cap outside 0 ... 1 would give the track a negative width.
    auto capX = right;

    // A missing property is void and leaves the whole track bright. With left 10 and span 200, a
    // cap of 0.75 gives 160.
    if (const auto& cap = props["cap"]; ! cap.isVoid())
        capX = juce::jlimit (left, right, left + span * (float) (double) cap);

    g.setColour (colours::trackBackground);
    g.fillRoundedRectangle (left, cy - 1.0f, capX - left, 2.0f, 1.0f);

    // A cap within half a unit of the end counts as no cap, so neither the faded rest nor the mark
    // appears.
    if (capX < right - 0.5f)
    {
        g.setColour (colours::trackBackground.withMultipliedAlpha (0.35f));
        g.fillRoundedRectangle (capX, cy - 1.0f, right - capX, 2.0f, 1.0f);
        g.setColour (colours::trackBackground.brighter (0.4f));
        g.fillRoundedRectangle (capX - 0.5f, cy - 4.0f, 1.0f, 8.0f, 1.0f);
    }

    // The fill starts at "fillFrom" if set, else at value 0 when the range is symmetric, else at
    // the left end. For an unskewed -24 to 24 over 10 to 210 the origin is 110, and a thumb at 60
    // fills 60 to 110.
    auto origin = left;

    if (props.contains ("fillFrom"))
        origin = left + span * (float) slider.valueToProportionOfLength ((double) props["fillFrom"]);
    else if (std::abs (slider.getMinimum() + slider.getMaximum()) < 1e-6)
        origin = left + span * (float) slider.valueToProportionOfLength (0.0);

    // The thumb may lie on either side of the origin; ordering the two keeps the width from going
    // negative.
    const auto a = juce::jmin (sliderPos, origin);
    const auto b = juce::jmax (sliderPos, origin);

    if (b - a > 0.5f)
    {
        g.setColour (slider.findColour (juce::Slider::trackColourId).withMultipliedAlpha (disabledFactor (slider, 0.4f)));
        g.fillRoundedRectangle (a, cy - 2.0f, b - a, 4.0f, 1.0f);
    }

    // Centres the 2-unit thumb and keeps it on the track: with a track of 10 to 210 it stays
    // within 10 to 208. The left limit comes last, so it wins when the track is narrower than the
    // thumb.
    auto tx = juce::jmin (sliderPos - 1.0f, right - 2.0f);

    if (tx < left)
        tx = left;

    g.setColour (palette->text);
    g.fillRoundedRectangle (tx, cy - 7.0f, 2.0f, 14.0f, 1.0f);
}

// Half of the 2-unit thumb in drawLinearSlider. JUCE insets the track by this radius at both ends.
int LookAndFeel::getSliderThumbRadius (juce::Slider&)
{
    return 1;
}

juce::Font LookAndFeel::getSliderPopupFont (juce::Slider&)
{
    return uiFont (13.0f, true);
}
} // namespace korrin
} // namespace varnel
