// Layout of the window: the figures at the base width, wider hosted interfaces, and the
// window following the hosted interface.
#include "EditorRig.h"

#include "editor/HostedPanel.h"
#include "lookandfeel/Style.h"

#include <algorithm>
#include <array>
#include <cmath>

using namespace varnel;

using namespace varnel::test;

namespace
{
// Checks where the editor puts its controls. Bounds are compared in logical units, and a scale of
// 1.2 on the listed controls turns them into window pixels, so 888 pixels are laid out as 740
// units. expectLayout picks the figures for a width, has layoutTable pair them with the components
// the probe hands out, and then checks rules that hold whatever the width. The tests reach it
// through the bare window and through a hosted interface set to several sizes; two more check an
// embedded interface and a longer toggle text.
struct Expected
{
    const char* what;
    juce::Component* component;
    juce::Rectangle<int> bounds;
};

int headerTextWidth (const juce::String& text)
{
    return (int) std::ceil (textWidth (korrin::uiFont (12.0f, false), text));
}

/** The figures at the logical widths the window takes in these tests (888, 889 and 1000
    pixels shown at 1.2). */
struct Figures
{
    int a;
    int dotsX;
    int faderWidth;
    std::array<int, 4> faderX;
    std::array<int, 4> labelX;
    int interfaceTabX[2];
};

// The faders get (a - 132) / 4 whole units, where 132 is two margins of 24 and three gaps of 28:
// 740 gives 152, 833 gives 175 with 1 left over. Fader i starts at 24 + i * (width + 28), and its
// label, 100 wide, at fader x + width - 100, so 227 + 175 - 100 = 302. The dots and the interface
// tabs follow the right edge, at a - 38, a - 140 and a - 78.
constexpr Figures kFigures[] = {
    { 740, 702, 152, { 24, 204, 384, 564 }, { 76, 256, 436, 616 }, { 600, 662 } },
    { 741, 703, 152, { 24, 204, 384, 564 }, { 76, 256, 436, 616 }, { 601, 663 } },
    { 833, 795, 175, { 24, 227, 430, 633 }, { 99, 302, 505, 708 }, { 693, 755 } },
};

/** Every row of the layout table for a window of logical width a. The header toggles
    are as wide as their texts measure in the interface font, plus their knob. */
std::vector<Expected> layoutTable (EditorProbe p, const Figures& f)
{
    const auto tb = headerTextWidth ("Bypass");
    const auto tm = headerTextWidth ("M/S");
    const auto tl = headerTextWidth ("Link");
    // The toggles are placed from the right, so a wider text pushes those to its left. With a
    // Bypass text of 40 units at a = 740, Bypass ends at 692 and starts at 592, and M/S ends at
    // 584.
    const auto bypassRight = f.dotsX - 10;
    const auto msRight = bypassRight - (tb + 60) - 8;
    const auto linkRight = msRight - (tm + 60) - 8;

    // The rows keep component addresses that are read after this copy of the probe is gone, so
    // they must point at the editor's own components.
    std::vector<Expected> rows {
        { "dots", &p.dots(), { f.dotsX, 6, 28, 28 } },
        { "bypass", &p.bypass(), { bypassRight - (tb + 60), 7, tb + 60, 26 } },
        { "ms", &p.ms(), { msRight - (tm + 60), 7, tm + 60, 26 } },
        { "link (shown in Dual mono)", &p.link(), { linkRight - (tl + 60), 7, tl + 60, 26 } },
        { "field", &p.field(), { 20, 162, 250, 26 } },
        { "stereo tab", &p.stereoTab(), { 280, 162, 58, 26 } },
        { "dual mono tab", &p.dualMonoTab(), { 342, 162, 58, 26 } },
        { "listen 1", &p.listen()[0], { 410, 164, 22, 22 } },
        { "listen 2", &p.listen()[1], { 438, 164, 22, 22 } },
        { "interface tab 1", &p.interfaceTabs()[0], { f.interfaceTabX[0], 162, 58, 26 } },
        { "interface tab 2", &p.interfaceTabs()[1], { f.interfaceTabX[1], 162, 58, 26 } },
    };

    for (size_t i = 0; i < 4; ++i)
    {
        rows.push_back ({ "value label", &p.labels()[i], { f.labelX[i], 50, 100, 34 } });
        rows.push_back ({ "fader", &p.sliders()[i], { f.faderX[i], 92, f.faderWidth, 20 } });
    }

    return rows;
}

void expectLayout (EditorProbe p, int a)
{
    const auto* f = std::find_if (std::begin (kFigures), std::end (kFigures), [a] (const Figures& row)
                                  { return row.a == a; });
    // An unlisted width would leave f at the end of the table, which must not be dereferenced. The
    // assertion returns from this helper alone; the calling test goes on.
    ASSERT_NE (f, std::end (kFigures)) << "no figures for a = " << a;

    for (const auto& row : layoutTable (p, *f))
    {
        // getBounds leaves the component's transform out, so these are logical units, and the
        // scale is checked on its own.
        EXPECT_EQ (row.component->getBounds(), row.bounds) << row.what << " at a = " << a;
        EXPECT_TRUE (row.component->getTransform() == juce::AffineTransform::scale (1.2f)) << row.what;
    }

    // Whatever the width: the faders share it equally with equal gaps, each value label
    // ends where its fader does, and the dots keep their margin to the right edge.
    for (size_t i = 0; i < 4; ++i)
    {
        EXPECT_EQ (p.sliders()[i].getWidth(), p.sliders()[0].getWidth()) << i;
        EXPECT_EQ (p.labels()[i].getRight(), p.sliders()[i].getRight()) << i;

        if (i > 0)
        {
            EXPECT_EQ (p.sliders()[i].getX() - p.sliders()[i - 1].getRight(), 28) << i;
        }
    }

    EXPECT_EQ (p.sliders()[0].getX(), 24);
    // At a = 741 the faders share 609 units: 152 each with 1 left over, which widens the right
    // margin to 25. Division by four leaves 3 at most.
    EXPECT_LE (a - p.sliders()[3].getRight(), 24 + 3) << "the rest of the division at most";
    EXPECT_GE (a - p.sliders()[3].getRight(), 24);
    EXPECT_EQ (a - p.dots().getRight(), 10);
    EXPECT_EQ (p.ms().getRight() + 8, p.bypass().getX());
    EXPECT_LT (p.listen()[1].getRight(), p.interfaceTabs()[0].getX()) << "the groups do not meet";
}
} // namespace

TEST (EditorLayout, FiguresAtTheBaseWidth)
{
    EditorRig rig;
    auto p = rig.probe();

    EXPECT_EQ (rig.editor->getWidth(), 888);
    EXPECT_EQ (rig.editor->getHeight(), 357) << "no hosted interface";
    expectLayout (p, 740);

    // The figures as written for 888 pixels.
    EXPECT_EQ (p.sliders()[1].getX(), 204);
    EXPECT_EQ (p.sliders()[3].getRight(), 740 - 24);
    EXPECT_EQ (p.labels()[2].getX(), 436);
    EXPECT_EQ (p.dots().getX(), 702);
    EXPECT_EQ (p.interfaceTabs()[0].getX(), 600);
    const auto shown = p.sliders()[0].getBounds().toFloat().transformedBy (p.sliders()[0].getTransform());
    EXPECT_NEAR (shown.getX(), 28.8f, 1.0e-4f) << "shown enlarged by 1.2";
    EXPECT_NEAR (shown.getY(), 110.4f, 1.0e-4f);
    EXPECT_NEAR (shown.getWidth(), 182.4f, 1.0e-4f);
}

TEST (EditorLayout, HostedInterfaceSitsBelowTheControlsAndTheWindowFollowsIt)
{
    EditorRig rig;
    auto p = rig.probe();
    ASSERT_TRUE (rig.load ("Fixture Many")) << rig.processor->getStatusText();

    auto* hosted = p.hosted (0);
    ASSERT_NE (hosted, nullptr);
    EXPECT_NE (dynamic_cast<HostedPanel*> (hosted), nullptr) << "the fixture has no interface of its own";
    EXPECT_TRUE (hosted->isVisible());

    int editorResizes = 0;
    struct Counter : juce::ComponentListener
    {
        int& count;
        explicit Counter (int& c)
            : count (c)
        {
        }
        void componentMovedOrResized (juce::Component&, bool, bool wasResized) override { count += wasResized ? 1 : 0; }
    } counter (editorResizes);
    rig.editor->addComponentListener (&counter);

    struct Case
    {
        int width, height;
        // windowWidth is the larger of 888 and the hosted width, and x is half of what is left
        // over, rounded down: (888 - 401) / 2 gives 243.
        int windowWidth, x;
    };

    // Narrower than the base width: centred; wider: the window takes its width, at x = 0.
    for (const auto& c : { Case { 400, 200, 888, 244 }, Case { 401, 120, 888, 243 }, Case { 1000, 300, 1000, 0 },
                           Case { 889, 90, 889, 0 }, Case { 300, 500, 888, 294 } })
    {
        editorResizes = 0;
        hosted->setSize (c.width, c.height);

        // Within the same call, and once: the layout it causes does not come back.
        EXPECT_EQ (editorResizes, 1) << c.width;
        EXPECT_EQ (rig.editor->getWidth(), c.windowWidth) << c.width;
        EXPECT_EQ (rig.editor->getHeight(), c.height + 242) << c.width;
        EXPECT_EQ (hosted->getBounds(), juce::Rectangle<int> (c.x, 242, c.width, c.height)) << "not scaled";
        EXPECT_TRUE (hosted->getTransform().isIdentity());

        // Rounded to the nearest unit: 889 / 1.2 is 740.8, which picks the 741 row, and 1000 / 1.2
        // picks 833.
        const auto a = juce::roundToInt ((float) c.windowWidth / 1.2f);
        expectLayout (p, a);
    }

    // Wider: the faders widen equally, the left group stays, the right group follows the edge.
    hosted->setSize (1000, 300);
    EXPECT_EQ (p.sliders()[0].getWidth(), (833 - 132) / 4);
    EXPECT_EQ (p.field().getX(), 20);
    EXPECT_EQ (p.dots().getRight(), 833 - 10);

    // The counter is destroyed before the rig, being declared after it, so the editor must drop
    // its pointer first. For the same reason nothing after the registration may leave the test
    // early.
    rig.editor->removeComponentListener (&counter);
}

TEST (EditorLayout, EmbeddedInterfaceOfAPluginWithItsOwn)
{
    if (! hasDisplay())
        GTEST_SKIP() << "needs an X display";

    EditorRig rig;
    auto p = rig.probe();
    ASSERT_TRUE (rig.load ("Fixture Gain")) << rig.processor->getStatusText();

    auto* hosted = p.hosted (0);
    ASSERT_NE (hosted, nullptr);
    EXPECT_EQ (dynamic_cast<HostedPanel*> (hosted), nullptr) << "its own interface, embedded";
    ASSERT_GT (hosted->getWidth(), 0);
    EXPECT_EQ (hosted->getY(), 242);
    EXPECT_EQ (rig.editor->getHeight(), hosted->getHeight() + 242);
    // The plugin chooses this size, so the expected figures come from the measured width, by the
    // rule that the cases above spell out.
    EXPECT_EQ (rig.editor->getWidth(), juce::jmax (888, hosted->getWidth()));
    EXPECT_EQ (hosted->getX(), juce::jmax (0, (rig.editor->getWidth() - hosted->getWidth()) / 2));
}

TEST (EditorLayout, HeaderTogglesFollowTheirMeasuredTexts)
{
    EditorRig rig;
    auto p = rig.probe();
    const auto msX = p.ms().getX();
    const auto before = headerTextWidth ("Bypass");

    p.bypass().setButtonText ("Bypass everything");
    rig.editor->resized();
    const auto grown = headerTextWidth ("Bypass everything") - before;
    // Without growth the comparisons below would hold even if nothing had moved.
    ASSERT_GT (grown, 0);
    EXPECT_EQ (p.bypass().getWidth(), headerTextWidth ("Bypass everything") + 60);
    EXPECT_EQ (p.ms().getX(), msX - grown);
    EXPECT_EQ (p.dots().getX(), 702) << "the right edge stays";
}
