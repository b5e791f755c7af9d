// The scaled glass menus: item metrics, text insets, the frosted background and its fallbacks.
#include "Pixels.h"
#include "support/XDisplay.h"

#include "lookandfeel/FrostedBackdrop.h"
#include "lookandfeel/GlassMenuLnf.h"

using namespace varnel;

using namespace varnel::test;

namespace
{
// Far wider than the text areas of the rows below, 214 pixels at most, so a row drawn with it
// fills its area and shows both where the text starts and where it is cut.
const juce::String longText ("eeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeee");

/** A component that paints one flat colour. */
struct Flat : juce::Component
{
    explicit Flat (juce::Colour c)
        : colour (c)
    {
    }
    void paint (juce::Graphics& g) override { g.fillAll (colour); }
    // Read on each paint, so a test can change it between two openings and the next rendering of
    // the component shows the new colour.
    juce::Colour colour;
};

/** A backdrop whose left half is red and right half blue. */
juce::Image splitBackdrop (int width, int height)
{
    return render (width, height, [=] (juce::Graphics& g)
                   {
        g.setColour (juce::Colours::red);
        g.fillRect (0, 0, width / 2, height);
        g.setColour (juce::Colours::blue);
        // Blue takes what red leaves, so an odd width has no bare column. At width 100 red covers
        // columns 0 to 49 and blue 50 to 99.
        g.fillRect (width / 2, 0, width - width / 2, height); });
}
} // namespace

TEST (GlassMenuMetrics, IdealItemSizesAtScaleOnePointTwo)
{
    GlassMenuLnf lnf;
    // The expected figures below are worked out for this default scale, so a different one ends
    // the test here. The font height follows from it: 13 x 1.2 = 15.6.
    ASSERT_FLOAT_EQ (lnf.scale, 1.2f);
    EXPECT_FLOAT_EQ (lnf.getPopupMenuFont().getHeight(), 15.6f);

    struct Case
    {
        bool separator;
        int standardHeight;
        int expectedHeight;
    };

    // Heights are the framework's unscaled ones times 1.2, rounded. An item without a standard
    // height is 20, giving 24; a separator is 10, giving 12. With a standard height of 30 the item
    // gives 36, and the separator a tenth of it, 3 x 1.2 = 3.6, so 4.
    for (const auto& c : { Case { false, 0, 24 }, Case { true, 0, 12 }, Case { false, 30, 36 }, Case { true, 30, 4 } })
    {
        int width = 0, height = 0;
        lnf.getIdealPopupMenuItemSize ("Shortcuts", c.separator, c.standardHeight, width, height);
        EXPECT_EQ (height, c.expectedHeight) << "separator " << c.separator << " standard " << c.standardHeight;

        if (c.separator)
        {
            // The framework's fixed separator width of 50, times 1.2.
            EXPECT_EQ (width, 60);
        }
        else
        {
            // The V4 width is the text width plus twice the unscaled row height.
            auto font = korrin::uiFont (15.6f, false);
            // Without a standard height the row is 1.3 times the font height: 15.6 x 1.3 = 20.28,
            // rounded to 20.
            const auto v4Height = c.standardHeight > 0 ? c.standardHeight : 20;

            // The font must fit the row with the same factor of 1.3. For the standard height of 30
            // the limit is about 23.1, so the 15.6 font keeps its size; only rows lower than about
            // 20.3 would shrink it.
            if (c.standardHeight > 0 && font.getHeight() > (float) c.standardHeight / 1.3f)
                font.setHeight ((float) c.standardHeight / 1.3f);

            // The scale is applied to the whole sum and rounded once. A text 70 wide in a row of
            // 20 would give (70 + 40) x 1.2 = 132.
            EXPECT_EQ (width, juce::roundToInt ((float) (font.getStringWidth ("Shortcuts") + 2 * v4Height) * 1.2f));
        }
    }
}

TEST (GlassMenuMetrics, TextInsetsMatchTheScaledMargins)
{
    struct Case
    {
        float scale;
        bool subMenu;
        int x, width; // of the text area in a 240-wide item
    };

    // 13 x 1.2 = 15.6 -> 16 on each side; a sub-menu row loses 14 x 1.2 = 16.8 -> 17 more.
    const Case cases[] = {
        { 1.2f, false, 16, 240 - 32 },
        { 1.2f, true, 16, 240 - 32 - 17 },
        { 1.0f, false, 13, 240 - 26 },
        { 1.0f, true, 13, 240 - 26 - 14 },
    };

    const juce::Rectangle<int> area (0, 0, 240, 24);

    for (const auto& c : cases)
    {
        GlassMenuLnf lnf;
        lnf.scale = c.scale;

        const auto drawn = render (240, 24, [&] (juce::Graphics& g)
                                   { lnf.drawPopupMenuItem (g, area, false, true, false, false, c.subMenu, longText, {}, nullptr, nullptr); });

        // The same row without text, with the text then drawn where it belongs: identical
        // whatever typeface the machine has, different if the area moves by a pixel.
        const auto reference = [&] (int x, int width, const juce::String& text)
        {
            return render (240, 24, [&] (juce::Graphics& g)
                           {
                // Drawing the row with empty text first puts everything but the text, such as the
                // sub-menu chevron, into both images, so a difference can only come from the text.
                lnf.drawPopupMenuItem (g, area, false, true, false, false, c.subMenu, {}, {}, nullptr, nullptr);
                g.setColour (korrin::defaultPalette.text);
                g.setFont (korrin::uiFont (13.0f * c.scale, false));
                // The last argument allows an ellipsis, so a text too wide for the rectangle is
                // shortened and the width of the area becomes visible in the pixels.
                g.drawText (text, juce::Rectangle<int> (x, 0, width, 24), juce::Justification::centredLeft, true); });
        };

        SCOPED_TRACE (testing::Message() << "scale " << c.scale << " sub-menu " << c.subMenu);
        EXPECT_TRUE (sameImages (drawn, reference (c.x, c.width, longText)));
        // The counter-check: a start one pixel further right must give another image, which shows
        // that the comparison above can tell the two positions apart.
        EXPECT_FALSE (sameImages (drawn, reference (c.x + 1, c.width, longText)));

        // A text exactly as wide as the area is drawn whole: one pixel less would cut it short.
        const auto exact = textThatJustFits (korrin::uiFont (13.0f * c.scale, false), c.width);
        // With an empty text both images would show only the bare row and match whatever the area
        // was, so the test stops here instead.
        ASSERT_TRUE (exact.isNotEmpty());
        const auto drawnExact = render (240, 24, [&] (juce::Graphics& g)
                                        { lnf.drawPopupMenuItem (g, area, false, true, false, false, c.subMenu, exact, {}, nullptr, nullptr); });
        EXPECT_TRUE (sameImages (drawnExact, reference (c.x, c.width, exact)));
        // In an area one pixel narrower the same text no longer fits and is shortened, so the
        // images must differ. This pins the width from below; the wider text that follows pins it
        // from above.
        EXPECT_FALSE (sameImages (drawnExact, reference (c.x, c.width - 1, exact)));

        // And one a pixel wider is cut short, as in an area of exactly the expected width.
        const auto wider = textThatJustFits (korrin::uiFont (13.0f * c.scale, false), c.width + 1);
        ASSERT_TRUE (wider.isNotEmpty());
        const auto drawnWider = render (240, 24, [&] (juce::Graphics& g)
                                        { lnf.drawPopupMenuItem (g, area, false, true, false, false, c.subMenu, wider, {}, nullptr, nullptr); });
        EXPECT_TRUE (sameImages (drawnWider, reference (c.x, c.width, wider)));
    }
}

TEST (GlassMenuMetrics, SectionHeaderInset)
{
    struct Case
    {
        float scale;
        int x; // 12 x scale, rounded: 14 at 1.2
    };

    const juce::Rectangle<int> area (0, 0, 240, 24);

    for (const auto& c : { Case { 1.2f, 14 }, Case { 1.0f, 12 } })
    {
        GlassMenuLnf lnf;
        lnf.scale = c.scale;
        const auto font = korrin::uiFont (11.5f * c.scale, false);
        const auto reference = [&] (int x, const juce::String& text)
        {
            // The width stays 240 - 2 x c.x even when x is one more than c.x. The shifted
            // reference therefore moves the text without also shortening it.
            return render (240, 24, [&] (juce::Graphics& g)
                           {
                g.setColour (korrin::defaultPalette.textDim);
                g.setFont (font);
                g.drawText (text, juce::Rectangle<int> (x, 0, 240 - 2 * c.x, 24), juce::Justification::centredLeft, true); });
        };

        // The first width just fits the header's area, the second is one pixel too wide and must
        // be cut. At scale 1.2 these are 240 - 28 = 212 and 213, at scale 1.0 they are 216 and
        // 217.
        for (const auto width : { 240 - 2 * c.x, 241 - 2 * c.x })
        {
            const auto text = textThatJustFits (font, width);
            ASSERT_TRUE (text.isNotEmpty());
            const auto drawn = render (240, 24, [&] (juce::Graphics& g)
                                       { lnf.drawPopupMenuSectionHeader (g, area, text); });
            EXPECT_TRUE (sameImages (drawn, reference (c.x, text))) << "scale " << c.scale << " text width " << width;
            EXPECT_FALSE (sameImages (drawn, reference (c.x + 1, text))) << "scale " << c.scale;
        }
    }
}

TEST (GlassMenuMetrics, SubMenuChevronAndScaledSeparator)
{
    GlassMenuLnf lnf;
    const juce::Rectangle<int> area (0, 0, 200, 24);

    // Text and shortcut are empty and the row is not highlighted, so the chevron is what the pixel
    // checks look for.
    const auto withChevron = render (200, 24, [&] (juce::Graphics& g)
                                     { lnf.drawPopupMenuItem (g, area, false, true, false, false, true, {}, {}, nullptr, nullptr); });

    // The chevron's tip sits at x = 200 - 14 x 1.2 + 1.75 x 1.2 = 185.3, y = 12.
    EXPECT_GT (withChevron.getPixelAt (185, 12).getAlpha(), 0x40);
    // On the same row but left of the chevron nothing may be painted: an idle item leaves its
    // background transparent.
    EXPECT_EQ (withChevron.getPixelAt (170, 12).getAlpha(), 0);

    // Separator ends are 8 x 1.2 = 9.6 in: 19.2 pixels or less draws nothing.
    for (const auto& [width, drawn] : { std::pair { 19, false }, std::pair { 20, true } })
    {
        // The two insets take 19.2 pixels together. At width 19 nothing is left between them, at
        // width 20 a line of 0.8 pixels remains.
        const auto image = render (width, 12, [&] (juce::Graphics& g)
                                   { lnf.drawPopupMenuItem (g, { 0, 0, width, 12 }, true, true, false, false, false, {}, {}, nullptr, nullptr); });
        EXPECT_EQ (! isEmpty (image), drawn) << "width " << width;
    }
}

TEST (GlassMenuBackground, GlassOnlyWhenEveryPreconditionHolds)
{
    // The owner is 400 x 300; its backdrop a quarter of that, red left of x = 200 and blue right.
    // The menu window sits at (150, 40) in the owner, so its column 50 lies over the boundary.
    const auto tint = korrin::colours::menuGlassTint;
    const auto overRed = over (tint, juce::Colours::red);
    const auto overBlue = over (tint, juce::Colours::blue);
    const auto base = korrin::colours::menuBackground;

    // After the first row each case takes away exactly one condition, so a fallback that fails to
    // happen points to the condition that was ignored.
    struct Case
    {
        const char* name;
        bool backdrop, window, owner, parent;
    };

    const Case cases[] = {
        { "all present", true, true, true, true },
        { "no backdrop", false, true, true, true },
        { "menu window deleted", true, false, true, true },
        { "no owner", true, true, false, true },
        { "desktop menu", true, true, true, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A new object for each case, so that no window, owner or backdrop of an earlier case
        // stays behind.
        GlassMenuLnf lnf;
        juce::Component owner;
        owner.setSize (400, 300);

        auto window = std::make_unique<juce::Component>();
        owner.addAndMakeVisible (*window);
        window->setBounds (150, 40, 120, 80);
        // This comes before the possible deletion below: the look-and-feel has then been given a
        // window that no longer exists when the background is drawn, and has to fall back.
        lnf.preparePopupMenuWindow (*window);

        if (! c.window)
            window.reset();

        if (c.owner)
            lnf.owner = &owner;

        // A quarter of 400 x 300. Its colours change at column 50, which stands for x = 200 in the
        // owner.
        if (c.backdrop)
            lnf.backdrop = splitBackdrop (100, 75);

        const auto options = c.parent ? juce::PopupMenu::Options().withParentComponent (&owner) : juce::PopupMenu::Options();
        const auto image = render (120, 80, [&] (juce::Graphics& g)
                                   { lnf.drawPopupMenuBackgroundWithOptions (g, 120, 80, options); });
        const auto glass = c.backdrop && c.window && c.owner && c.parent;

        // Column 20 lies at x = 170 in the owner, column 42 of the backdrop, which is red. Column
        // 100 lies at x = 250, backdrop column 62, which is blue. Seeing both shows that the
        // backdrop is shifted by the window's position, not drawn from its own corner.
        EXPECT_TRUE (pixelIs (image, 20, 40, glass ? overRed : base, 2));
        EXPECT_TRUE (pixelIs (image, 100, 40, glass ? overBlue : base, 2));
    }
}

TEST (MenuOptions, InEditorMenusGetAFreshBackdropAndTheOwnerAsParent)
{
    GlassMenuLnf lnf;
    Flat owner (juce::Colours::green);
    owner.setSize (400, 300);
    juce::TextButton target;
    owner.addAndMakeVisible (target);
    target.setBounds (10, 10, 40, 20);

    // The last argument asks for a menu inside the editor, but without an owner it has no effect:
    // no parent is set and no backdrop is made.
    auto desktop = menuOptionsFor (lnf, &target, true);
    EXPECT_EQ (desktop.getTargetComponent(), &target);
    EXPECT_EQ (desktop.getParentComponent(), nullptr) << "no owner set: an ordinary menu";
    EXPECT_FALSE (lnf.backdrop.isValid());

    lnf.owner = &owner;
    // The other way round: an owner is set but the menu is not asked for inside it, so again there
    // is neither parent nor backdrop.
    EXPECT_EQ (menuOptionsFor (lnf, &target, false).getParentComponent(), nullptr);
    EXPECT_FALSE (lnf.backdrop.isValid());

    const auto inEditor = menuOptionsFor (lnf, &target, true);
    EXPECT_EQ (inEditor.getParentComponent(), &owner);
    EXPECT_EQ (inEditor.getTargetComponent(), &target);
    ASSERT_TRUE (lnf.backdrop.isValid());
    EXPECT_EQ (lnf.backdrop.getWidth(), 100);
    EXPECT_EQ (lnf.backdrop.getHeight(), 75);
    // The middle of the 100 x 75 backdrop, away from the borders, where a blur of one flat colour
    // must leave it exactly as it was.
    EXPECT_TRUE (pixelIs (lnf.backdrop, 50, 37, juce::Colours::green, 0));

    // A later opening replaces the backdrop with the owner as it looks then.
    owner.colour = juce::Colours::yellow;
    // The options are dropped because only the new backdrop in the look-and-feel matters here. A
    // null target is accepted.
    menuOptionsFor (lnf, nullptr, true);
    EXPECT_TRUE (pixelIs (lnf.backdrop, 50, 37, juce::Colours::yellow, 0));
}

TEST (GlassMenuWindow, RealMenuInsideTheOwnerIsDrawnAsGlass)
{
    if (! hasDisplay())
        GTEST_SKIP() << "needs an X display";

    GlassMenuLnf lnf;
    Flat owner (juce::Colours::red);
    // The owner keeps only a pointer to the look-and-feel, so this is undone at the end of the
    // test, before either object goes.
    owner.setLookAndFeel (&lnf);
    owner.setSize (500, 360);
    lnf.owner = &owner;

    juce::TextButton target ("...");
    owner.addAndMakeVisible (target);
    target.setBounds (20, 20, 40, 24);

    owner.addToDesktop (juce::ComponentPeer::windowHasDropShadow);
    owner.setVisible (true);
    owner.toFront (true);
    target.setWantsKeyboardFocus (true);
    target.grabKeyboardFocus();

    juce::PopupMenu menu;
    menu.setLookAndFeel (&lnf);
    menu.addSectionHeader ("Section");
    menu.addItem (1, "Shortcuts");
    menu.addSeparator();
    // A disabled item that is also ticked.
    menu.addItem (2, "Other", false, true);

    // Minus one means that the callback has not run yet. A dismissed menu reports 0, so the two
    // can be told apart.
    int result = -1;
    menu.showMenuAsync (menuOptionsFor (lnf, &target, true), [&result] (int r)
                        { result = r; });

    // The menu window appears asynchronously, so messages are dispatched in steps of 10 ms, for
    // about a second at most. The assertion after the loop tells a window from a timeout.
    for (int i = 0; i < 100 && lnf.lastMenuWindow == nullptr; ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);

    ASSERT_NE (lnf.lastMenuWindow.get(), nullptr);
    auto* window = lnf.lastMenuWindow.get();
    EXPECT_EQ (window->getParentComponent(), &owner) << "shown as a child of the owner";
    EXPECT_FALSE (window->isOpaque());

    // Header, two items of 24 and a 12-high separator, inside the menu's border.
    EXPECT_GE (window->getHeight(), 24 + 24 + 12 + 24);

    // An empty spot right of the section header: the tint over the blurred owner behind it.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    const auto shot = owner.createComponentSnapshot (owner.getLocalBounds(), true, 1.0f);
    const juce::Point<int> spot (window->getRight() - 20, window->getY() + 8);
    // The backdrop is a quarter-size copy of the owner, and the window is a child of the owner, so
    // the spot's owner coordinates divided by four give its pixel.
    const auto behind = lnf.backdrop.getPixelAt (spot.x / 4, spot.y / 4);
    // The backdrop pixel may be slightly transparent near the borders, so it is first laid over
    // the owner's red and the tint then over the result.
    EXPECT_TRUE (pixelIs (shot, spot.x, spot.y, over (korrin::colours::menuGlassTint, over (behind, juce::Colours::red)), 3));

    juce::PopupMenu::dismissAllActiveMenus();

    // The window's removal and the callback are both waited for. The callback writes to the local
    // result, so it has to run before this function returns.
    for (int i = 0; i < 100 && (lnf.lastMenuWindow != nullptr || result < 0); ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);

    EXPECT_EQ (lnf.lastMenuWindow.get(), nullptr) << "the weak reference empties with the window";
    EXPECT_EQ (result, 0);

    owner.removeFromDesktop();
    owner.setLookAndFeel (nullptr);
}

TEST (GlassMenuWindow, AMenuWindowWithoutACompositorHasTheWindowsColourInItsCorners)
{
    if (! hasDisplay())
        GTEST_SKIP() << "needs an X display";

    if (juce::Desktop::canUseSemiTransparentWindows())
        GTEST_SKIP() << "a compositor shows the desktop through the corners";

    GlassMenuLnf lnf;
    Flat owner (korrin::defaultPalette.background);
    owner.setLookAndFeel (&lnf);
    owner.setSize (300, 200);
    juce::TextButton target ("Plugin");
    owner.addAndMakeVisible (target);
    target.setBounds (20, 20, 120, 24);
    owner.addToDesktop (0);
    owner.setVisible (true);
    target.setWantsKeyboardFocus (true);
    target.grabKeyboardFocus();

    juce::PopupMenu menu;
    menu.setLookAndFeel (&lnf);
    menu.addItem (1, "Reverb");
    menu.addItem (2, "Delay");
    lnf.lastMenuWindow = nullptr;
    // The last argument is false, so the menu gets no parent and opens as a desktop window, whose
    // corners are not covered by any component of the owner.
    menu.showMenuAsync (menuOptionsFor (lnf, &target, false), [] (int) {});

    for (int i = 0; i < 100 && lnf.lastMenuWindow == nullptr; ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);

    ASSERT_NE (lnf.lastMenuWindow.get(), nullptr);
    auto* window = lnf.lastMenuWindow.get();
    ASSERT_EQ (window->getParentComponent(), nullptr) << "a window of its own";
    // An opaque window must fill every pixel itself, including those outside the rounded shape.
    ASSERT_TRUE (window->isOpaque()) << "without a compositor the framework makes it opaque";

    // What the window's pixels hold at its four corners, outside the rounded glass.
    const auto shot = window->createComponentSnapshot (window->getLocalBounds(), true, 1.0f);
    const auto expected = lnf.findColour (juce::ResizableWindow::backgroundColourId);
    EXPECT_EQ (expected, korrin::defaultPalette.background);

    // An opaque window's snapshot has no alpha: compare colours as shown.
    const auto near = [] (juce::Colour a, juce::Colour b)
    { return std::abs (a.getRed() - b.getRed()) <= 2 && std::abs (a.getGreen() - b.getGreen()) <= 2 && std::abs (a.getBlue() - b.getBlue()) <= 2; };

    // The last column and row are width - 1 and height - 1; one further would lie outside the
    // image.
    for (const auto& corner : { juce::Point<int> (0, 0), { shot.getWidth() - 1, 0 }, { 0, shot.getHeight() - 1 }, { shot.getWidth() - 1, shot.getHeight() - 1 } })
        EXPECT_TRUE (near (shot.getPixelAt (corner.x, corner.y), expected)) << corner.toString() << ": " << shot.getPixelAt (corner.x, corner.y).toDisplayString (true);

    // Inside, the menu's own glass.
    EXPECT_FALSE (near (shot.getPixelAt (shot.getWidth() / 2, shot.getHeight() / 2), expected));

    juce::PopupMenu::dismissAllActiveMenus();

    // Only the window is waited for, as this menu's callback captures nothing. It must be gone
    // before the look-and-feel it uses is destroyed.
    for (int i = 0; i < 100 && lnf.lastMenuWindow != nullptr; ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);

    owner.removeFromDesktop();
    owner.setLookAndFeel (nullptr);
}
