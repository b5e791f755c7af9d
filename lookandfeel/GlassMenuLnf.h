#pragma once

#include "KorrinLookAndFeel.h"

namespace varnel
{
/** The editor's look and feel: the base look with popup menus scaled up and,
    for menus shown inside the editor, a frosted copy of the editor behind them.
*/
class GlassMenuLnf : public korrin::LookAndFeel
{
public:
    GlassMenuLnf();
    ~GlassMenuLnf() override;

    /** The component whose snapshot backs glass menus (not owned). */
    juce::Component* owner = nullptr;

    /** Blurred snapshot of owner, made by whoever opens a glass menu. */
    juce::Image backdrop;

    /** The menu window most recently prepared by the framework. */
    juce::WeakReference<juce::Component> lastMenuWindow;

    /** Factor for menu fonts and metrics. */
    float scale = 1.2f;

    void drawPopupMenuBackgroundWithOptions (juce::Graphics&, int width, int height,
                                             const juce::PopupMenu::Options&) override;
    void drawPopupMenuItem (juce::Graphics&, const juce::Rectangle<int>& area,
                            bool isSeparator, bool isActive, bool isHighlighted, bool isTicked, bool hasSubMenu,
                            const juce::String& text, const juce::String& shortcutKeyText,
                            const juce::Drawable* icon, const juce::Colour* textColour) override;
    void drawPopupMenuSectionHeader (juce::Graphics&, const juce::Rectangle<int>& area,
                                     const juce::String& sectionName) override;
    juce::Font getPopupMenuFont() override;
    void getIdealPopupMenuItemSize (const juce::String& text, bool isSeparator, int standardMenuItemHeight,
                                    int& idealWidth, int& idealHeight) override;
    void preparePopupMenuWindow (juce::Component& newWindow) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GlassMenuLnf)
};

/** Options for a menu of the editor. With inEditor set (and an owner), the owner is
    snapshotted and blurred into the look and feel's backdrop, and the menu is shown
    as a child of the owner so it can be drawn as glass over it.
*/
juce::PopupMenu::Options menuOptionsFor (GlassMenuLnf& lookAndFeel, juce::Component* target, bool inEditor);
} // namespace varnel
