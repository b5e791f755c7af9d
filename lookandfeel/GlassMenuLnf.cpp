/*
 * Draws popup menus enlarged and, inside the editor, as frosted glass. menuOptionsFor takes and
 * blurs a snapshot of the owner before the menu opens; the framework then hands over each new menu
 * window, and the background drawing uses both to show the part of the snapshot that lies behind
 * the menu. Without a snapshot, window, owner or parent component it falls back to the plain
 * background.
 */
#include "GlassMenuLnf.h"

#include "FrostedBackdrop.h"

namespace varnel
{
GlassMenuLnf::GlassMenuLnf() = default;

GlassMenuLnf::~GlassMenuLnf() = default;

void GlassMenuLnf::drawPopupMenuBackgroundWithOptions (juce::Graphics& g, int width, int height,
                                                       const juce::PopupMenu::Options& options)
{
    // A weak reference, so it reads as null once that window has been deleted.
    auto* window = lastMenuWindow.get();

    if (! backdrop.isValid() || window == nullptr || owner == nullptr || options.getParentComponent() == nullptr)
    {
        drawPopupMenuBackground (g, width, height);
        return;
    }

    // Every window of the menu takes its offset from the newest one, also a parent
    // of an open sub-menu when it repaints.
    const auto menuPos = owner->getLocalPoint (window, juce::Point<int>());
    const auto r = korrin::glassBounds (width, height);

    g.fillAll (juce::Colour (0x00000000));

    {
        const juce::Graphics::ScopedSaveState state (g);

        juce::Path clip;
        clip.addRoundedRectangle (r, 9.0f);
        g.reduceClipRegion (clip);
        g.setOpacity (1.0f); // images take the current colour's alpha
        g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);

        // Stretches the small backdrop to the owner's size, then shifts it by the menu's position
        // so that it lines up with what lies behind. With an owner 800 wide, a backdrop 200 wide
        // and a menu at x = 100, backdrop pixel 50 lands at 50 * 4 - 100 = 100.
        const auto t = juce::AffineTransform::scale ((float) owner->getWidth() / (float) backdrop.getWidth(),
                                                     (float) owner->getHeight() / (float) backdrop.getHeight())
                           .translated ((float) -menuPos.x, (float) -menuPos.y);

        if (! g.isClipEmpty())
            g.drawImageTransformed (backdrop, t);
    }

    // Drawn after the clip is restored, so the rim and outline are not cut by the rounded path.
    // The tint goes over the backdrop and under both lines.
    g.setColour (korrin::colours::menuGlassTint);
    g.fillRoundedRectangle (r, 9.0f);
    korrin::drawGlassRim (g, r, 9.0f);
    g.setColour (korrin::blackAlpha (0x99));
    g.drawRoundedRectangle (r, 9.0f, 0.5f);
}

void GlassMenuLnf::drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area,
                                      bool isSeparator, bool isActive, bool isHighlighted, bool isTicked, bool hasSubMenu,
                                      const juce::String& text, const juce::String&,
                                      const juce::Drawable*, const juce::Colour*)
{
    // Shortcut text, icon and text colour are not passed on, so menus using this look show none of
    // them.
    drawScaledMenuItem (g, area, isSeparator, isActive, isHighlighted, isTicked, hasSubMenu, text, scale);
}

void GlassMenuLnf::drawPopupMenuSectionHeader (juce::Graphics& g, const juce::Rectangle<int>& area,
                                               const juce::String& sectionName)
{
    drawScaledSectionHeader (g, area, sectionName, scale);
}

juce::Font GlassMenuLnf::getPopupMenuFont()
{
    // Follows the scale: 13 points become 15.6 at the default 1.2.
    return korrin::uiFont (13.0f * scale, false);
}

void GlassMenuLnf::getIdealPopupMenuItemSize (const juce::String& text, bool isSeparator, int standardMenuItemHeight,
                                              int& idealWidth, int& idealHeight)
{
    // Calls the framework's version by name, passing over any override in the direct base class,
    // and then scales what it returns: a height of 24 becomes 28.8, rounded to 29.
    juce::LookAndFeel_V4::getIdealPopupMenuItemSize (text, isSeparator, standardMenuItemHeight, idealWidth, idealHeight);
    idealWidth = juce::roundToInt ((float) idealWidth * scale);
    idealHeight = juce::roundToInt ((float) idealHeight * scale);
}

void GlassMenuLnf::preparePopupMenuWindow (juce::Component& newWindow)
{
    // Remembered here because the background call receives only a size and options, not the window
    // whose position it needs.
    lastMenuWindow = &newWindow;

    // Without a compositor the framework makes every menu window opaque and paints it
    // white first; a menu inside its parent component is composited by the framework
    // itself, so its rounded glass corners can stay see-through.
    if (newWindow.getParentComponent() != nullptr)
        newWindow.setOpaque (false);
}

juce::PopupMenu::Options menuOptionsFor (GlassMenuLnf& lookAndFeel, juce::Component* target, bool inEditor)
{
    auto options = juce::PopupMenu::Options();

    if (target != nullptr)
        options = options.withTargetComponent (target);

    // Needs both the flag and an owner; otherwise the options carry no parent, and an older
    // backdrop that is still stored is not used.
    if (auto* owner = lookAndFeel.owner; inEditor && owner != nullptr)
    {
        // Must come before the menu is shown as a child of the owner, or the menu could appear in
        // its own backdrop. The picture is taken once, so later changes in the editor do not show
        // through the glass.
        lookAndFeel.backdrop = makeFrostedBackdrop (owner->createComponentSnapshot (owner->getLocalBounds(), true, 1.0f));
        // Also marks the menu as glass: the background drawing checks these options for a parent.
        options = options.withParentComponent (owner);
    }

    return options;
}
} // namespace varnel
