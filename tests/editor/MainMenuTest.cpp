// Real menus under X: the "..." menu and the shortcuts panel it opens, the plug-in
// chooser's menu window, and closing the window while a menu is open.
#include "EditorRig.h"

#include <cmath>
#include <optional>

using namespace varnel;

using namespace varnel::test;

namespace
{
/** The editor on the desktop with the keyboard focus, which open menus need to stay open. */
struct OnScreen
{
    explicit OnScreen (VarnelEditor& e)
        : editor (e)
    {
        // The editor has to be on the desktop and visible before the last call, because JUCE gives
        // the keyboard focus only to a component that is showing.
        editor.addToDesktop (0);
        editor.setVisible (true);
        editor.setWantsKeyboardFocus (true);
        editor.grabKeyboardFocus();
    }

    ~OnScreen()
    {
        // Declared after the rig in each test, this runs before the rig's destructor, so the
        // reference still points at a live editor.
        if (editor.isOnDesktop())
            editor.removeFromDesktop();
    }

    VarnelEditor& editor;
};

// Pumps messages until the look-and-feel's last menu window is showing, for at most 3000 ms. On a
// timeout it returns whatever the pointer holds, null included, so callers assert on the result. A
// menu still open from before would satisfy it at once.
juce::Component* waitForMenu (EditorProbe p)
{
    pumpUntil ([&]
               { return p.menuLookAndFeel().lastMenuWindow != nullptr && p.menuLookAndFeel().lastMenuWindow->isShowing(); },
               3000);
    return p.menuLookAndFeel().lastMenuWindow.get();
}

void press (juce::Component& window, int key)
{
    // Calls the window's key handler directly, so the key doesn't depend on where X has the focus,
    // then pumps 20 ms for what the key set off.
    window.keyPressed (juce::KeyPress (key));
    pumpFor (20);
}
} // namespace

TEST (MainMenu, ShortcutsFromTheMenuHideTheInterfaceUntilClosed)
{
    if (! hasDisplay())
        GTEST_SKIP() << "needs an X display";

    EditorRig rig;
    auto p = rig.probe();
    ASSERT_TRUE (rig.load ("Fixture Many"));
    const OnScreen screen (*rig.editor);

    // Dismissed: nothing happens.
    p.dots().triggerClick();
    auto* window = waitForMenu (p);
    ASSERT_NE (window, nullptr);
    EXPECT_EQ (window->getParentComponent(), rig.editor.get()) << "the main menu opens inside the window";
    EXPECT_TRUE (p.menuLookAndFeel().backdrop.isValid());
    juce::PopupMenu::dismissAllActiveMenus();
    // Dismissal finishes through the message loop; without the pump the next check would run
    // before a late result could open a panel.
    pumpFor (50);
    EXPECT_EQ (p.panel(), nullptr);

    // "Shortcuts…" chosen with the keyboard.
    p.dots().triggerClick();
    window = waitForMenu (p);
    ASSERT_NE (window, nullptr);
    // One step down and Return must land on "Shortcuts…", so an entry placed above it would make
    // this choose something else.
    press (*window, juce::KeyPress::downKey);
    press (*window, juce::KeyPress::returnKey);
    ASSERT_TRUE (pumpUntil ([&]
                            { return p.panel() != nullptr; },
                            2000));

    auto* panel = p.panel();
    EXPECT_TRUE (panel->isVisible());
    EXPECT_EQ (rig.editor->getIndexOfChildComponent (panel), rig.editor->getNumChildComponents() - 1) << "front-most";
    // Bounds are those before the transform: an editor 600 high gives a panel 740 by 500, which
    // the 1.2 scale shows as 888 by 600.
    EXPECT_EQ (panel->getBounds(), juce::Rectangle<int> (0, 0, 740, juce::roundToInt ((float) rig.editor->getHeight() / 1.2f)));
    EXPECT_TRUE (panel->getTransform() == juce::AffineTransform::scale (1.2f));
    EXPECT_TRUE (panel->backdrop.isValid());
    EXPECT_EQ (panel->rows.size(), 8u);
    EXPECT_FALSE (p.hosted (0)->isVisible()) << "no hosted interface over the panel";
    EXPECT_TRUE (panel->hasKeyboardFocus (true));

    // A second request leaves the one panel.
    rig.editor->showShortcuts();
    EXPECT_EQ (p.panel(), panel);

    // Escape asks for the close, which happens later, outside the panel's own handler.
    panel->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
    // The same panel is still there straight after the key. Once the wait below succeeds the local
    // pointer must not be followed, only p.panel() asked again.
    EXPECT_EQ (p.panel(), panel);
    ASSERT_TRUE (pumpUntil ([&]
                            { return p.panel() == nullptr; },
                            2000));
    EXPECT_TRUE (p.hosted (0)->isVisible());
    EXPECT_EQ (rig.editor->getHeight(), p.hosted (0)->getHeight() + 242);
}

TEST (MainMenu, PanelCloseAfterTheWindowWentDoesNothing)
{
    EditorRig rig;
    auto p = rig.probe();
    rig.editor->showShortcuts();
    ASSERT_NE (p.panel(), nullptr);
    // Asks for the close, then deletes the editor before any message is pumped. The pump then runs
    // whatever is still pending; there is no expectation after it, so the test passes by not
    // crashing.
    p.panel()->onClose();
    rig.editor.reset();
    pumpFor (30);
}

TEST (MainMenu, PluginChooserOpensAsAnOrdinaryMenuWindow)
{
    if (! hasDisplay())
        GTEST_SKIP() << "needs an X display";

    EditorRig rig;
    auto p = rig.probe();
    const OnScreen screen (*rig.editor);

    p.field().triggerClick();
    auto* window = waitForMenu (p);
    ASSERT_NE (window, nullptr);
    EXPECT_EQ (window->getParentComponent(), nullptr) << "a window of its own, outside an Audio Unit v3 view";
    EXPECT_TRUE (window->isOnDesktop());

    juce::PopupMenu::dismissAllActiveMenus();
    pumpFor (50);
    EXPECT_FALSE (rig.processor->hasPlugin()) << "dismissed: nothing loads";
}

TEST (MainMenu, ClosingTheWindowClosesItsMenusFirst)
{
    if (! hasDisplay())
        GTEST_SKIP() << "needs an X display";

    for (const auto whichMenu : { 0, 1 })
    {
        EditorRig rig;
        auto p = rig.probe();
        // Optional, so that the editor can leave the desktop before it is deleted; a plain local
        // would last to the end of the loop body and touch a deleted editor.
        std::optional<OnScreen> screen;
        screen.emplace (*rig.editor);

        (whichMenu == 0 ? static_cast<juce::Button&> (p.dots()) : p.field()).triggerClick();
        // A SafePointer turns null when its component is deleted, so the window can be asked about
        // after the editor has gone.
        juce::Component::SafePointer<juce::Component> window (waitForMenu (p));
        ASSERT_NE (window.getComponent(), nullptr);

        screen.reset();
        rig.editor.reset();
        // Right after the editor goes the window may still exist, but hidden; after the pump it
        // must be deleted.
        EXPECT_TRUE (window == nullptr || ! window->isVisible()) << whichMenu;
        pumpFor (100);
        EXPECT_EQ (window.getComponent(), nullptr) << whichMenu;
        EXPECT_EQ (juce::PopupMenu::dismissAllActiveMenus(), false) << "nothing left open";
    }
}

namespace
{
/** WCAG's relative luminance of a colour as shown. */
double luminance (juce::Colour c)
{
    const auto linear = [] (juce::uint8 v)
    {
        const auto s = v / 255.0;
        // Undoes the sRGB curve: 0 gives 0, 255 gives 1, and 128 (s about 0.502) gives about
        // 0.216.
        return s <= 0.03928 ? s / 12.92 : std::pow ((s + 0.055) / 1.055, 2.4);
    };
    // The weights add up to 1, so black gives 0 and white 1; alpha plays no part.
    return 0.2126 * linear (c.getRed()) + 0.7152 * linear (c.getGreen()) + 0.0722 * linear (c.getBlue());
}
} // namespace

TEST (MainMenu, TheDotsMenusGlassStandsOutFromTheWindow)
{
    if (! hasDisplay())
        GTEST_SKIP() << "needs an X display";

    EditorRig rig;
    auto p = rig.probe();
    ASSERT_TRUE (rig.load ("Fixture Many"));
    const OnScreen screen (*rig.editor);
    p.dots().triggerClick();
    auto* menu = waitForMenu (p);
    ASSERT_NE (menu, nullptr);
    ASSERT_EQ (menu->getParentComponent(), rig.editor.get()) << "glass over the window";
    pumpFor (50);

    // The glass at its empty right edge beside its first row, and the window just left of it.
    const auto shot = rig.snapshot();
    // The menu's parent is the editor, as asserted above, so these bounds are in the editor's
    // coordinates, which the snapshot's pixels are read by.
    const auto bounds = menu->getBoundsInParent();
    const auto glass = shot.getPixelAt (bounds.getRight() - 12, bounds.getY() + 14);
    const auto window = shot.getPixelAt (bounds.getX() - 6, bounds.getY() + 14);
    // The glass is always the numerator, so it must be the lighter of the two: luminances 0.08
    // over 0.05 give 0.13 / 0.10 = 1.3, while darker glass falls below 1.
    const auto ratio = (luminance (glass) + 0.05) / (luminance (window) + 0.05);
    EXPECT_GE (ratio, 1.3) << glass.toDisplayString (false) << " over " << window.toDisplayString (false);

    juce::PopupMenu::dismissAllActiveMenus();
    pumpFor (50);
}

TEST (MainMenu, ThePresetsButtonOpensTheHostedPluginsPresets)
{
    if (! hasDisplay())
        GTEST_SKIP() << "needs an X display";

    if (! installed ("urn:zamaudio:ZamEQ2"))
        GTEST_SKIP() << "zam-plugins is not installed (tools/packages.sh installs it)";

    EditorRig rig;
    auto p = rig.probe();
    // Dual mono runs two instances, hence the wait for two interfaces.
    rig.processor->loadPlugin (describeByIdentifier ("LV2", "urn:zamaudio:ZamEQ2"), varnel::Mode::dualMono, {}, {}, false);
    ASSERT_TRUE (rig.waitForInterfaces (2)) << rig.processor->getStatusText();
    const OnScreen screen (*rig.editor);
    // Cleared so that the wait below can only be met by a window opened from here on.
    p.menuLookAndFeel().lastMenuWindow = nullptr;

    p.presetsField().triggerClick();
    auto* menu = waitForMenu (p);
    ASSERT_NE (menu, nullptr) << "opens once the list is read";
    EXPECT_EQ (menu->getParentComponent(), rig.editor.get()) << "glass over the window, as its other menus";
    EXPECT_EQ (p.presets().entries().size(), 4u);

    juce::PopupMenu::dismissAllActiveMenus();
    pumpFor (50);
}
