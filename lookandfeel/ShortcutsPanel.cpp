/*
 * Shows a modal-looking card of shortcuts over a dimmed background and asks to be closed on Escape
 * or on a click on the cross or beside the card. The card's rectangle is not stored: painting and
 * clicking both work it out from the current size and number of rows through cardBounds, so they
 * agree after a resize. Each closing path ends in requestClose, which calls the owner's callback.
 */
#include "ShortcutsPanel.h"

#include "Style.h"

namespace varnel
{
namespace
{
constexpr float cardWidth = 440.0f;
constexpr float rowHeight = 26.0f;
constexpr float rowsTop = 46.0f;
constexpr float bottomMargin = 14.0f;
constexpr float corner = 12.0f;

// Shared by hitAt and paint, so the cross and its click area move together. It ends at 424 of the
// card's 440 units and at 36 from the top, above the first row at 46.
juce::Rectangle<float> closeSquare (juce::Rectangle<float> card)
{
    return { card.getX() + 400.0f, card.getY() + 12.0f, 24.0f, 24.0f };
}
} // namespace

ShortcutsPanel::ShortcutsPanel (Rows rowsToShow)
    : rows (std::move (rowsToShow))
{
    // Lets the panel take keyboard focus, without which JUCE would not send it Escape; it does not
    // grab the focus by itself.
    setWantsKeyboardFocus (true);
}

ShortcutsPanel::~ShortcutsPanel() = default;

// The platform is a parameter, so either text can be had in one build. fromUTF8 is needed because
// JUCE's plain char constructor expects ASCII.
juce::String ShortcutsPanel::modifierClickKey (bool mac)
{
    // The framework's single-click modifier for a fader's default is Option on a Mac, Alt elsewhere.
    return mac ? juce::String::fromUTF8 ("\xe2\x8c\xa5 Option + click a fader") : juce::String ("Alt + click a fader");
}

ShortcutsPanel::Rows ShortcutsPanel::editorRows()
{
    return {
        { "Double click a value", "type it" },
        { "Double click a fader", "back to 0 dB" },
        { modifierClickKey (isMacBuild), "back to 0 dB" },
        { "Click one headphone", "listen to Mid (or Side) alone" },
        { "Click the other one", "both on: listen to everything" },
        { "Hosted as", "one stereo instance, or two mono" },
        { "Interface shown", "Mid or Side instance (Dual mono)" },
        { "M/S off", "the plugin gets left and right" },
    };
}

juce::Rectangle<float> ShortcutsPanel::cardBounds (float width, float height, int numRows)
{
    // Eight rows give 26 * 8 + 46 + 14 = 268, so in a 600 x 400 panel the card sits at (80, 66). A
    // panel narrower than 440 gives a negative x.
    const auto cardHeight = rowHeight * (float) numRows + rowsTop + bottomMargin;
    return { (width - cardWidth) / 2.0f, (height - cardHeight) / 2.0f, cardWidth, cardHeight };
}

// The close square lies inside the card, so it is tested first; otherwise a click on it would
// count as the card.
ShortcutsPanel::Hit ShortcutsPanel::hitAt (juce::Rectangle<float> card, juce::Point<float> position)
{
    // Half-open on every side: a click on the card's right or bottom edge is outside.
    if (closeSquare (card).contains (position))
        return Hit::closeMark;

    return card.contains (position) ? Hit::card : Hit::outside;
}

void ShortcutsPanel::requestClose()
{
    // Calling an empty std::function would throw.
    if (onClose)
        onClose();
}

void ShortcutsPanel::mouseDown (const juce::MouseEvent& e)
{
    const auto card = cardBounds ((float) getWidth(), (float) getHeight(), (int) rows.size());

    // The cross and the area around the card both close; a click on the card itself does nothing.
    if (hitAt (card, e.position) != Hit::card)
        requestClose();
}

bool ShortcutsPanel::keyPressed (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();

    // Escape counts without modifiers only. Returning false lets JUCE offer other keys to the
    // parent components.
    if (key.getKeyCode() != juce::KeyPress::escapeKey || mods.isShiftDown() || mods.isCtrlDown() || mods.isAltDown() || mods.isCommandDown())
        return false;

    requestClose();
    return true;
}

void ShortcutsPanel::paint (juce::Graphics& g)
{
    const auto width = (float) getWidth();
    const auto height = (float) getHeight();
    const auto card = cardBounds (width, height, (int) rows.size());

    g.fillAll (korrin::blackAlpha (0x33));

    juce::Path cardPath;
    cardPath.addRoundedRectangle (card, corner);
    // Both shadows also darken the inside of the card's outline, so they come before the backdrop
    // and the tint.
    juce::DropShadow (korrin::blackAlpha (0x73), 40, { 0, 18 }).drawForPath (g, cardPath);
    juce::DropShadow (korrin::blackAlpha (0x59), 6, { 0, 2 }).drawForPath (g, cardPath);

    if (backdrop.isValid())
    {
        // The snapshot covers the same area as the panel, so it is only stretched back.
        const juce::Graphics::ScopedSaveState state (g);
        // Limits the square snapshot to the rounded card. The saved state ends with this block,
        // because the outline below lies outside the clip.
        g.reduceClipRegion (cardPath);
        g.setOpacity (1.0f); // images take the current colour's alpha
        g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);

        // Nothing is resampled when the area being repainted misses the card. A 300 x 200 snapshot
        // in a 600 x 400 panel is scaled by 2.
        if (! g.isClipEmpty())
            g.drawImageTransformed (backdrop, juce::AffineTransform::scale (width / (float) backdrop.getWidth(),
                                                                            height / (float) backdrop.getHeight()));
    }

    g.setColour (korrin::colours::glassTint);
    g.fillRoundedRectangle (card, corner);
    korrin::drawGlassRim (g, card, corner);

    g.setColour (korrin::blackAlpha (0x99));
    // Runs just outside the card, while the rim lies just inside; the radius grows by the same 0.5
    // so the curves stay parallel.
    g.drawRoundedRectangle (card.getX() - 0.5f, card.getY() - 0.5f, cardWidth + 1.0f,
                            juce::jmax (card.getHeight() + 1.0f, 0.0f), corner + 0.5f, 0.5f);

    const auto left = (int) (card.getX() + 18.0f);
    const auto& palette = korrin::defaultPalette;

    g.setColour (palette.text);
    g.setFont (korrin::uiFont (14.0f, true));
    g.drawText ("Shortcuts", juce::Rectangle<int> (left, (int) (card.getY() + 12.0f), 200, 24),
                juce::Justification::centredLeft, true);

    // Shrinks the 24-unit click square to an 8-unit cross, which leaves a generous target around
    // it.
    const auto cross = closeSquare (card).reduced (8.0f);
    g.setColour (palette.textDim);
    g.drawLine ({ cross.getTopLeft(), cross.getBottomRight() }, 1.4f);
    g.drawLine ({ cross.getTopRight(), cross.getBottomLeft() }, 1.4f);

    for (size_t i = 0; i < rows.size(); ++i)
    {
        const auto rowY = card.getY() + rowsTop + rowHeight * (float) i;
        const auto top = (int) rowY;

        g.setColour (korrin::whiteAlpha (0x12));
        // 404 is the card's width less 18 on each side; the right column ends on the same edge, at
        // 202 + 220 = 422.
        g.fillRect (juce::Rectangle<float> (card.getX() + 18.0f, rowY, 404.0f, 1.0f));

        g.setColour (palette.text);
        g.setFont (korrin::uiFont (12.0f, true));
        g.drawText (rows[i].first, juce::Rectangle<int> (left, top, 190, 26), juce::Justification::centredLeft, true);

        g.setColour (juce::Colour (0xff9a9dab));
        g.setFont (korrin::uiFont (12.0f, false));
        g.drawText (rows[i].second, juce::Rectangle<int> ((int) (card.getX() + 202.0f), top, 220, 26),
                    juce::Justification::centredRight, true);
    }
}
} // namespace varnel
