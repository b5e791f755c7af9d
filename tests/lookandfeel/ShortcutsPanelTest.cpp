// The shortcuts card: geometry, hit-testing, Escape, painting, and deferred closing by an owner.
#include "Pixels.h"

#include "lookandfeel/ShortcutsPanel.h"
#include "lookandfeel/Style.h"

using namespace varnel;

using namespace varnel::test;

namespace
{
juce::MouseEvent clickAt (ShortcutsPanel& panel, juce::Point<float> position)
{
    const auto now = juce::Time::getCurrentTime();
    return { juce::Desktop::getInstance().getMainMouseSource(), position, juce::ModifierKeys::leftButtonModifier,
             juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
             juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
             juce::MouseInputSource::defaultTiltY, &panel, &panel, now, position, now, 1, false };
}

/** Stands in for the editor: owns at most one panel and removes it later, as its close action asks. */
struct PanelOwner : juce::Component
{
    void open()
    {
        if (panel != nullptr)
            return;

        panel = std::make_unique<ShortcutsPanel> (ShortcutsPanel::editorRows());
        panel->onClose = [safe = SafePointer<PanelOwner> (this)]
        {
            juce::MessageManager::callAsync ([safe]
                                             {
                if (safe == nullptr || safe->panel == nullptr)
                    return;

                safe->removeChildComponent (safe->panel.get());
                safe->panel.reset();
                ++safe->closes; });
        };

        addAndMakeVisible (*panel);
        panel->setBounds (getLocalBounds());
    }

    std::unique_ptr<ShortcutsPanel> panel;
    int closes = 0;
};

void pumpMessages()
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
}
} // namespace

TEST (ShortcutsPanel, EightRowsWithTheModifierKeyOfThePlatform)
{
    // A Mac build names Option with its sign; elsewhere the same click is made with Alt.
    const auto mac = ShortcutsPanel::modifierClickKey (true);
    EXPECT_EQ (mac[0], (juce::juce_wchar) 0x2325);
    EXPECT_EQ (mac[1], (juce::juce_wchar) ' ');
    EXPECT_EQ (mac, juce::String::fromUTF8 ("\xe2\x8c\xa5 Option + click a fader"));
    EXPECT_EQ (ShortcutsPanel::modifierClickKey (false), "Alt + click a fader");

    const auto rows = ShortcutsPanel::editorRows();
    ASSERT_EQ (rows.size(), 8u);
    EXPECT_EQ (rows[2].first, ShortcutsPanel::modifierClickKey (ShortcutsPanel::isMacBuild));
    EXPECT_EQ (rows[2].second, "back to 0 dB");
#if ! (JUCE_MAC || JUCE_IOS)
    EXPECT_EQ (rows[2].first, "Alt + click a fader");
#endif
}

TEST (ShortcutsPanel, CardIsCentredInThePanel)
{
    EXPECT_EQ (ShortcutsPanel::cardBounds (740.0f, 298.0f, 8), juce::Rectangle<float> (150.0f, 15.0f, 440.0f, 268.0f));

    // Taller than the panel: the card reaches above it and is hit-tested by the same rule.
    EXPECT_EQ (ShortcutsPanel::cardBounds (740.0f, 200.0f, 8), juce::Rectangle<float> (150.0f, -34.0f, 440.0f, 268.0f));
}

TEST (ShortcutsPanel, ClicksCloseOutsideTheCardAndOnTheCloseMark)
{
    using Hit = ShortcutsPanel::Hit;

    struct Case
    {
        float dx, dy; // from the card's top-left corner
        Hit hit;
    };

    const Case cases[] = {
        { 400.0f, 12.0f, Hit::closeMark },
        { 423.9f, 35.9f, Hit::closeMark },
        { 412.0f, 24.0f, Hit::closeMark },
        { 424.0f, 20.0f, Hit::card }, // right of the square, in its row band
        { 399.9f, 20.0f, Hit::card },
        { 410.0f, 36.0f, Hit::card },
        { 410.0f, 11.9f, Hit::card },
        { 0.0f, 0.0f, Hit::card },
        { 439.9f, 100.0f, Hit::card },
        { 10.0f, 267.9f, Hit::card },
        { 440.0f, 100.0f, Hit::outside }, // exactly on the right edge
        { -0.1f, 100.0f, Hit::outside },
        { 10.0f, 268.0f, Hit::outside },
        { 10.0f, -0.1f, Hit::outside },
        { -145.0f, -10.0f, Hit::outside },
    };

    for (const auto panelHeight : { 298, 200 })
    {
        ShortcutsPanel panel (ShortcutsPanel::editorRows());
        panel.setSize (740, panelHeight);
        int closes = 0;
        panel.onClose = [&closes]
        { ++closes; };
        const auto card = ShortcutsPanel::cardBounds (740.0f, (float) panelHeight, 8);

        for (const auto& c : cases)
        {
            const juce::Point<float> at (card.getX() + c.dx, card.getY() + c.dy);
            SCOPED_TRACE (testing::Message() << "panel height " << panelHeight << " at " << c.dx << ", " << c.dy);
            EXPECT_EQ (ShortcutsPanel::hitAt (card, at), c.hit);

            closes = 0;
            panel.mouseDown (clickAt (panel, at));
            EXPECT_EQ (closes, c.hit == Hit::card ? 0 : 1);
        }
    }

    ShortcutsPanel unattached (ShortcutsPanel::editorRows());
    unattached.setSize (740, 298);
    unattached.mouseDown (clickAt (unattached, { 5.0f, 5.0f })); // no close action: nothing happens
}

TEST (ShortcutsPanel, EscapeWithoutModifiersCloses)
{
    struct Case
    {
        int key;
        int modifiers;
        bool consumed;
    };

    const Case cases[] = {
        { juce::KeyPress::escapeKey, 0, true },
        { juce::KeyPress::escapeKey, juce::ModifierKeys::shiftModifier, false },
        { juce::KeyPress::escapeKey, juce::ModifierKeys::ctrlModifier, false },
        { juce::KeyPress::escapeKey, juce::ModifierKeys::altModifier, false },
        { juce::KeyPress::escapeKey, juce::ModifierKeys::commandModifier, false },
        { 'a', 0, false },
        { juce::KeyPress::returnKey, 0, false },
    };

    ShortcutsPanel panel (ShortcutsPanel::editorRows());
    EXPECT_TRUE (panel.getWantsKeyboardFocus());
    EXPECT_FALSE (panel.isOpaque());
    EXPECT_EQ (juce::KeyPress::escapeKey, 27);

    for (const auto& c : cases)
    {
        int closes = 0;
        panel.onClose = [&closes]
        { ++closes; };
        EXPECT_EQ (panel.keyPressed (juce::KeyPress (c.key, c.modifiers, 0)), c.consumed) << c.key << " / " << c.modifiers;
        EXPECT_EQ (closes, c.consumed ? 1 : 0);
    }

    panel.onClose = nullptr;
    EXPECT_TRUE (panel.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
}

TEST (ShortcutsPanel, TwoQuickEscapesLeaveNoPanel)
{
    PanelOwner owner;
    owner.setSize (740, 298);
    owner.open();
    ASSERT_NE (owner.panel, nullptr);

    const juce::KeyPress escape (juce::KeyPress::escapeKey);
    EXPECT_TRUE (owner.panel->keyPressed (escape));
    EXPECT_TRUE (owner.panel->keyPressed (escape));
    EXPECT_NE (owner.panel, nullptr) << "removal waits for the message loop";

    pumpMessages();
    EXPECT_EQ (owner.panel, nullptr);
    EXPECT_EQ (owner.closes, 1);
    EXPECT_EQ (owner.getNumChildComponents(), 0);

    // A close request that arrives after its owner has gone does nothing.
    auto gone = std::make_unique<PanelOwner>();
    gone->setSize (740, 298);
    gone->open();
    gone->panel->keyPressed (escape);
    gone.reset();
    pumpMessages();
}

TEST (ShortcutsPanel, PaintsDimGlassCardRowsAndSeparators)
{
    ShortcutsPanel panel (ShortcutsPanel::editorRows());
    panel.setSize (740, 298);
    const auto card = ShortcutsPanel::cardBounds (740.0f, 298.0f, 8);
    const auto cx = (int) card.getX(), cy = (int) card.getY();

    const auto plain = panel.createComponentSnapshot (panel.getLocalBounds(), true, 1.0f);

    // Far from the card only the dimming shows.
    EXPECT_TRUE (pixelIs (plain, 10, 150, juce::Colours::black.withAlpha ((juce::uint8) 0x33), 1));

    panel.backdrop = render (185, 74, [] (juce::Graphics& g)
                             { g.fillAll (juce::Colours::red); });
    const auto frosted = panel.createComponentSnapshot (panel.getLocalBounds(), true, 1.0f);

    // Inside the card, right of the title and left of the close mark: tint over the backdrop.
    EXPECT_TRUE (pixelIs (frosted, cx + 300, cy + 24, over (korrin::colours::glassTint, juce::Colours::red), 2));
    EXPECT_TRUE (pixelIs (frosted, 10, 150, juce::Colours::black.withAlpha ((juce::uint8) 0x33), 1)) << "backdrop only inside the card";

    // Each row has its separator on its top line, none under the last; x = cx + 20 is left of any glyph.
    const auto bare = frosted.getPixelAt (cx + 20, cy + 40);

    for (int i = 0; i < 8; ++i)
    {
        const auto rowY = cy + 46 + 26 * i;
        EXPECT_TRUE (pixelIs (frosted, cx + 20, rowY, over (juce::Colours::white.withAlpha ((juce::uint8) 0x12), bare), 1)) << "row " << i;
        EXPECT_EQ (frosted.getPixelAt (cx + 20, rowY + 2), bare) << "row " << i;
    }

    EXPECT_EQ (frosted.getPixelAt (cx + 20, cy + 46 + 26 * 8), bare) << "no separator below the last row";

    // The close mark's two strokes cross at the square's centre.
    EXPECT_GT (frosted.getPixelAt (cx + 412, cy + 24).getBrightness(), bare.getBrightness() + 0.2f);
}
