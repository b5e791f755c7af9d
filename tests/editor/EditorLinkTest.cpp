// The Link switch of Dual mono: where it is, when it shows, and what it drives.
#include "EditorRig.h"

using namespace varnel::test;

namespace
{
void click (juce::Button& b)
{
    b.triggerClick();
    pumpFor (30);
}

/** The switch at the right end of a header toggle, as the toggle paints itself. */
juce::Image switchOf (juce::Component& toggle)
{
    const auto image = toggle.createComponentSnapshot (toggle.getLocalBounds(), false, 1.0f);
    return image.getClippedImage ({ image.getWidth() - 40, 0, 40, image.getHeight() });
}

} // namespace

TEST (EditorLink, ShownInDualMonoOnlyBesideTheHeaderToggles)
{
    EditorRig rig;
    auto p = rig.probe();
    EXPECT_FALSE (p.link().isVisible()) << "Stereo";

    click (p.dualMonoTab());
    ASSERT_TRUE (p.link().isVisible());
    EXPECT_FALSE (p.link().getToggleState());
    EXPECT_EQ (p.link().getButtonText(), "Link");

    // In the header row, left of M/S, clear of the latency text (which ends 118 units
    // before M/S), and drawn as the other header toggles are.
    EXPECT_EQ (p.link().getY(), p.ms().getY());
    EXPECT_EQ (p.link().getRight() + 8, p.ms().getX());
    EXPECT_GE (p.link().getX(), p.ms().getX() - 118);
    EXPECT_TRUE (samePixels (switchOf (p.link()), switchOf (p.bypass()))) << "both off";

    click (p.stereoTab());
    EXPECT_FALSE (p.link().isVisible());
}

TEST (EditorLink, TheSwitchSetsTheProcessorsLinkAndFollowsIt)
{
    EditorRig rig;
    auto p = rig.probe();
    ASSERT_TRUE (rig.load ("Fixture Many", varnel::Mode::dualMono));
    auto& mid = *rig.processor->getInstance (0)->getParameters()[3];
    auto& side = *rig.processor->getInstance (1)->getParameters()[3];
    const auto sideBefore = side.getValue();

    click (p.link());
    EXPECT_TRUE (rig.processor->isLinked());
    EXPECT_TRUE (p.link().getToggleState());
    EXPECT_EQ (side.getValue(), sideBefore) << "turning it on changes nothing";

    mid.setValueNotifyingHost (0.35f);
    EXPECT_NEAR (side.getValue(), 0.35f, 1e-6f);

    // Set elsewhere (a restore): the switch follows at the processor's change message.
    rig.processor->setLinked (false);
    pumpFor (30);
    EXPECT_FALSE (p.link().getToggleState());

    mid.setValueNotifyingHost (0.6f);
    EXPECT_NEAR (side.getValue(), 0.35f, 1e-6f);
}
