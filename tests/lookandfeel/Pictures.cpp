// Writes PNG pictures of the widgets, icons, a glass menu and the shortcuts panel for a person
// to look at. Usage: varnel_lookandfeel_pictures [output folder]; the default is in the build tree.
#include "lookandfeel/DotsButton.h"
#include "lookandfeel/FrostedBackdrop.h"
#include "lookandfeel/GlassField.h"
#include "lookandfeel/GlassMenuLnf.h"
#include "lookandfeel/Icons.h"
#include "lookandfeel/ShortcutsPanel.h"

#include <iostream>

using namespace varnel;

namespace
{
// Builds sample scenes from real widgets, renders each offscreen and saves it as a PNG. A function
// per scene lays its components out on a Board or a SampleWindow and returns a snapshot, and main
// passes each image to write. One GlassMenuLnf is shared by the toggle, slider and menu scenes, so
// each of them undoes what it attached before its local components go away. This scale makes a
// picture twice its component's size: a 220 x 112 board gives 440 x 224 pixels.
constexpr float pictureScale = 2.0f;
const juce::Colour midColour (0xff2fa8e0);
const juce::Colour sideColour (0xff45c9a4);

/** A stand-in for the editor's window: dark gradient, a glass panel, some faders and a title. */
struct SampleWindow : juce::Component
{
    void paint (juce::Graphics& g) override
    {
        // The gradient ends at y = 298, the window height that both callers set; a different
        // height would need this number changed as well.
        g.setGradientFill (juce::ColourGradient (juce::Colour (0xff1e1e21), 0.0f, 0.0f, juce::Colour (0xff141416), 0.0f, 298.0f, false));
        g.fillAll();

        // Leaves 6 pixels free at both sides whatever the window's width.
        const auto panel = juce::Rectangle<float> (6.0f, 40.0f, (float) getWidth() - 12.0f, 92.0f);
        g.setColour (juce::Colour (0x9e26262a));
        g.fillRoundedRectangle (panel, 14.0f);
        korrin::drawGlassRim (g, panel, 14.0f);

        g.setColour (juce::Colours::white);
        g.setFont (korrin::uiFont (15.0f, true));
        g.drawText ("Korrin Varnel", 14, 0, 200, 40, juce::Justification::centredLeft, true);

        // Faders start every 180 pixels, at 24, 204, 384 and 564, and grow by 20 each. The last
        // ends at 564 + 120 = 684, inside the 740-pixel window.
        for (int i = 0; i < 4; ++i)
        {
            const auto x = 24.0f + (float) i * 180.0f;
            g.setColour (i % 2 == 0 ? midColour : sideColour);
            g.fillRoundedRectangle (x, 100.0f, 60.0f + 20.0f * (float) i, 4.0f, 1.0f);
            g.setColour (juce::Colours::white);
            g.setFont (korrin::uiFont (13.0f, true));
            g.drawText (i % 2 == 0 ? "Mid" : "Side", (int) x, 50, 70, 34, juce::Justification::centredLeft, true);
        }

        g.setColour (juce::Colour (0xffe8a33a));
        g.fillEllipse (520.0f, 190.0f, 90.0f, 90.0f);
    }
};

/** A plain backdrop colour behind widgets. */
struct Board : juce::Component
{
    void paint (juce::Graphics& g) override { g.fillAll (korrin::defaultPalette.background); }
};

/** What the editor's icon tabs look like: an idle glass pill or a lit fill, with the icon. */
struct Tab : juce::Button
{
    Tab (TabIcon iconToShow, juce::Colour lit)
        : juce::Button ({})
        , icon (std::move (iconToShow))
        , litColour (lit)
    {
    }

    // Hover and press flags are ignored; the look depends on the toggle state alone.
    void paintButton (juce::Graphics& g, bool, bool) override
    {
        const auto w = (float) getWidth(), h = (float) getHeight();

        if (getToggleState())
        {
            g.setColour (litColour);
            // A corner radius of half the height makes the ends full half circles.
            g.fillRoundedRectangle (0.0f, 0.0f, w, h, h / 2.0f);
        }
        else
        {
            // The idle pill uses the smaller glass bounds, which its rim shares, while the lit
            // fill takes the full size.
            const auto r = korrin::glassBounds (getWidth(), getHeight());
            g.setColour (korrin::whiteAlpha (0x11));
            g.fillRoundedRectangle (r, h / 2.0f);
            korrin::drawGlassRim (g, r, h / 2.0f);
        }

        // Drawn last so the icon lies on top of either background.
        drawTabIcon (g, icon.icon(), icon.dot, w, h);
    }

    TabIcon icon;
    juce::Colour litColour;
};

// Reports the path on success or the failure on stderr, and returns false if the file cannot be
// opened or the image cannot be encoded.
bool write (const juce::Image& image, const juce::File& file)
{
    // juce::FileOutputStream appends to an existing file. Without this, a second run would put the
    // new picture after the old bytes and viewers would still show the old one.
    file.deleteFile();
    juce::FileOutputStream out (file);

    if (! out.openedOk() || ! juce::PNGImageFormat().writeImageToStream (image, out))
    {
        std::cerr << "could not write " << file.getFullPathName() << "\n";
        return false;
    }

    std::cout << file.getFullPathName() << "\n";
    return true;
}

juce::Image snapshot (juce::Component& c)
{
    return c.createComponentSnapshot (c.getLocalBounds(), true, pictureScale);
}

juce::Image toggles (GlassMenuLnf& lnf)
{
    Board board;
    board.setLookAndFeel (&lnf);
    board.setSize (220, 112);
    // Owns the buttons, since the board merely refers to its children. Being declared after the
    // board, it deletes them while the board still exists.
    juce::OwnedArray<juce::ToggleButton> buttons;

    // Even rows are on and odd ones off, for both texts. Rows start at y = 8, 34, 60 and 86, so
    // the last ends at 108 of 112.
    for (int i = 0; i < 4; ++i)
    {
        auto* b = buttons.add (new juce::ToggleButton (i < 2 ? "M/S" : "Bypass"));
        b->setToggleState (i % 2 == 0, juce::dontSendNotification);
        board.addAndMakeVisible (b);
        b->setBounds (10, 8 + i * 26, i < 2 ? 96 : 110, 22);

        // The second switch is forced into its hover state, as there is no mouse here to cause it.
        if (i == 1)
            b->setState (juce::Button::buttonOver);
    }

    auto narrow = std::make_unique<juce::ToggleButton> ("Hidden text");
    board.addAndMakeVisible (*narrow);
    // 53 pixels is the widest switch that leaves no room for text, so the name must not show in
    // the picture.
    narrow->setBounds (150, 8, 53, 22);
    narrow->setToggleState (true, juce::dontSendNotification);

    auto image = snapshot (board);
    // The image has to be taken before this, or the switches would be drawn in the default style.
    // The shared look and feel outlives the board.
    board.setLookAndFeel (nullptr);
    return image;
}

juce::Image sliders (GlassMenuLnf& lnf)
{
    Board board;
    board.setLookAndFeel (&lnf);
    board.setSize (260, 120);
    juce::OwnedArray<juce::Slider> list;

    // Adds a slider below the previous ones and returns it so that a caller can set properties on
    // it.
    const auto add = [&] (double lo, double hi, double value, juce::Colour colour)
    {
        auto* s = list.add (new juce::Slider (juce::Slider::LinearHorizontal, juce::Slider::NoTextBox));
        s->setRange (lo, hi);
        s->setValue (value, juce::dontSendNotification);
        s->setColour (juce::Slider::trackColourId, colour);
        board.addAndMakeVisible (s);
        // The list already contains the new slider, hence size - 1: the rows fall at y = 8, 36, 64
        // and 92.
        s->setBounds (10, 8 + 28 * (list.size() - 1), 240, 20);
        return s;
    };

    // The four rows show a one-sided range, a symmetric range with its value on either side of the
    // middle, and a capped range.
    add (-60.0, 12.0, -6.0, midColour);
    add (-24.0, 24.0, 9.0, sideColour);
    add (-24.0, 24.0, -15.0, midColour);
    add (0.0, 1.0, 0.3, sideColour)->getProperties().set ("cap", 0.7);

    auto image = snapshot (board);
    board.setLookAndFeel (nullptr);
    return image;
}

// Shows normal, hover and pressed side by side. ButtonType must be default constructible and
// derive from juce::Button.
template <typename ButtonType>
juce::Image buttonStates (const juce::String& text, int width, int height)
{
    Board board;
    // Three buttons and four gaps of 10 pixels: a width of 250 needs 750 + 40 = 790.
    board.setSize (width * 3 + 40, height + 20);
    juce::OwnedArray<ButtonType> buttons;
    const juce::Button::ButtonState states[] = { juce::Button::buttonNormal, juce::Button::buttonOver, juce::Button::buttonDown };

    for (int i = 0; i < 3; ++i)
    {
        auto* b = buttons.add (new ButtonType());
        b->setButtonText (text);
        board.addAndMakeVisible (b);
        b->setBounds (10 + i * (width + 10), 10, width, height);
        // Set after the button has become visible, because JUCE works out a button's state afresh
        // when its visibility changes.
        b->setState (states[i]);
    }

    return snapshot (board);
}

juce::Image iconTabs()
{
    Board board;
    board.setSize (4 * 66 + 12, 2 * 34 + 12);
    juce::OwnedArray<Tab> tabs;

    const auto add = [&] (TabIcon icon, juce::Colour lit, bool on, int column, int row)
    {
        auto* t = tabs.add (new Tab (std::move (icon), lit));
        t->setToggleState (on, juce::dontSendNotification);
        board.addAndMakeVisible (t);
        // A step of 66 x 34 is the 58 x 26 tab plus 8 pixels of gap each way.
        t->setBounds (8 + column * 66, 8 + row * 34, 58, 26);
    };

    const auto midLit = juce::Colour (0xff2586b3), sideLit = juce::Colour (0xff37a083), modeLit = juce::Colour (0x29ffffff);
    add (interfaceTabIcon (0, true), midLit, true, 0, 0);
    add (interfaceTabIcon (1, true), sideLit, false, 1, 0);
    // The negative dot means that no dot is drawn; the tabs from interfaceTabIcon bring their own.
    add ({ iconStereo, { -1.0f, -1.0f } }, modeLit, true, 2, 0);
    add ({ iconDualMono, { -1.0f, -1.0f } }, modeLit, false, 3, 0);
    add (interfaceTabIcon (0, false), midLit, false, 0, 1);
    add (interfaceTabIcon (1, false), sideLit, true, 1, 1);

    return snapshot (board);
}

/** Menu rows as the framework lays them out, painted by the look and feel. */
struct MenuStandIn : juce::Component
{
    struct Row
    {
        juce::String text;
        bool header = false, separator = false, active = true, highlighted = false, ticked = false, subMenu = false;
    };

    MenuStandIn (GlassMenuLnf& l, juce::PopupMenu::Options o)
        : lnf (l)
        , options (std::move (o))
    {
        // The flags follow the order in Row, and those left out keep their defaults, so an item is
        // active unless it says otherwise.
        rows = { { "Main menu", true },
                 { juce::String::fromUTF8 ("Shortcuts\xe2\x80\xa6"), false, false, true, true },
                 { "Ticked item", false, false, true, false, true },
                 { "Disabled item", false, false, false },
                 { {}, false, true },
                 { "VST3", false, false, true, false, false, true } };

        int width = 0, height = 0;

        // The widest row sets the width and the heights add up. paint asks for the same sizes
        // again, so its rows fill exactly the height reserved here.
        for (const auto& r : rows)
        {
            int w = 0, h = 0;
            lnf.getIdealPopupMenuItemSize (r.text, r.separator, -1, w, h);
            width = juce::jmax (width, w);
            height += h;
        }

        setSize (width + 2 * border, height + 2 * border);
    }

    void paint (juce::Graphics& g) override
    {
        lnf.drawPopupMenuBackgroundWithOptions (g, getWidth(), getHeight(), options);
        auto y = border;

        for (const auto& r : rows)
        {
            int w = 0, h = 0;
            lnf.getIdealPopupMenuItemSize (r.text, r.separator, -1, w, h);
            // Rows are inset by the border on both sides, matching the 2 * border added to the
            // size in the constructor.
            const juce::Rectangle<int> area (border, y, getWidth() - 2 * border, h);

            if (r.header)
                lnf.drawPopupMenuSectionHeader (g, area, r.text);
            else
                lnf.drawPopupMenuItem (g, area, r.separator, r.active, r.highlighted, r.ticked, r.subMenu, r.text, {}, nullptr, nullptr);

            y += h;
        }
    }

    static constexpr int border = 2;
    // Held by reference, so the look and feel must outlive this component.
    GlassMenuLnf& lnf;
    juce::PopupMenu::Options options;
    std::vector<Row> rows;
};

juce::Image glassMenu (GlassMenuLnf& lnf)
{
    SampleWindow owner;
    owner.setSize (740, 298);
    // The owner is set before menuOptionsFor is called, because that is the window whose picture
    // is taken for the backdrop.
    lnf.owner = &owner;

    // The backdrop is taken before the menu exists, as when a menu opens.
    const auto options = menuOptionsFor (lnf, nullptr, true);
    MenuStandIn menu (lnf, options);
    owner.addAndMakeVisible (menu);
    menu.setTopLeftPosition (470, 30);
    lnf.preparePopupMenuWindow (menu);

    auto image = snapshot (owner);
    owner.removeChildComponent (&menu);
    // The look and feel lives on in main while this window is a local, so the pointer would dangle
    // after the return.
    lnf.owner = nullptr;
    return image;
}

juce::Image shortcuts()
{
    SampleWindow owner;
    owner.setSize (740, 298);
    // Taken before the panel is added, or the panel would appear in its own backdrop. The scale
    // here is 1, while the final picture uses pictureScale.
    const auto backdrop = makeFrostedBackdrop (owner.createComponentSnapshot (owner.getLocalBounds(), true, 1.0f));

    ShortcutsPanel panel (ShortcutsPanel::editorRows());
    panel.backdrop = backdrop;
    owner.addAndMakeVisible (panel);
    panel.setBounds (owner.getLocalBounds());

    auto image = snapshot (owner);
    owner.removeChildComponent (&panel);
    return image;
}
} // namespace

int main (int argc, char** argv)
{
    // Comes first because the components and images below need JUCE running; being destroyed last,
    // it also outlives the look and feel.
    const juce::ScopedJuceInitialiser_GUI framework;

    // A relative argument is resolved against the current directory, and an absolute one is taken
    // as it is.
    const juce::File folder (argc > 1 ? juce::File::getCurrentWorkingDirectory().getChildFile (argv[1])
                                      : juce::File (VARNEL_PICTURES_DIR));

    // A folder that already exists counts as success, so repeated runs can use the same one.
    if (! folder.createDirectory())
    {
        std::cerr << "could not create " << folder.getFullPathName() << "\n";
        return 1;
    }

    GlassMenuLnf lnf;
    bool ok = true;
    // write stands before && ok on purpose: after one failure the remaining pictures are still
    // written, and ok stays false.
    ok = write (toggles (lnf), folder.getChildFile ("toggle.png")) && ok;
    ok = write (sliders (lnf), folder.getChildFile ("slider.png")) && ok;
    ok = write (buttonStates<GlassField> ("Choose a plugin...", 250, 26), folder.getChildFile ("glass-field.png")) && ok;
    ok = write (buttonStates<DotsButton> ({}, 28, 28), folder.getChildFile ("dots-button.png")) && ok;
    ok = write (iconTabs(), folder.getChildFile ("icons.png")) && ok;
    ok = write (glassMenu (lnf), folder.getChildFile ("glass-menu.png")) && ok;
    ok = write (shortcuts(), folder.getChildFile ("shortcuts.png")) && ok;
    return ok ? 0 : 1;
}
