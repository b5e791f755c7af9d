// The editor's own controls: listen buttons, faders and read-outs, the M/S labels, the
// latency read-out and the variables read at construction.
#include "EditorRig.h"

#include "lookandfeel/Icons.h"

using namespace varnel;

using namespace varnel::test;

namespace
{
// Builds a synthetic event at the component's centre. Press and event share one position and one
// time, and the drag flag is false, so a handler sees a click in place; mods and clicks are what
// the callers vary.
juce::MouseEvent mouseOn (juce::Component& c, juce::ModifierKeys mods, int clicks)
{
    const auto centre = c.getLocalBounds().getCentre().toFloat();
    const auto now = juce::Time::getCurrentTime();
    return { juce::Desktop::getInstance().getMainMouseSource(), centre, mods, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
             &c, &c, now, centre, now, clicks, false };
}

/** Commits a typed text through the read-out's own in-place editor. */
void typeInto (juce::Label& label, const juce::String& text)
{
    // showEditor creates the text editor that the next line fetches. If there were none, the
    // assertion would leave only this helper, and the calling test would run on.
    label.showEditor();
    auto* editor = label.getCurrentTextEditor();
    ASSERT_NE (editor, nullptr);
    // The false suppresses the change notification, so nothing reacts until the commit below.
    editor->setText (text, false);
    // The argument asks whether to discard the contents: false keeps the typed text and commits
    // it, as Return would.
    label.hideEditor (false);
}
} // namespace

TEST (EditorControls, HeadphonesFollowTheirTable)
{
    // A listen value of 0 covers two pictures, nothing lit and both lit, so a row gives the
    // expected lights beside the expected value.
    struct Case
    {
        const char* what;
        int startListen;
        std::vector<int> clicks; // 1 or 2
        int listen;
        bool lit1, lit2;
    };

    // Both lit can't be set through the parameter, so those rows click their way there. Start at
    // 2, click 1: both light and listen becomes 0; click 1 again: 1 goes dark and listen is back
    // to 2. The last row runs 0, 1, 0, 2, 0 and ends dark.
    const Case cases[] {
        { "none lit, click 1", 0, { 1 }, 1, true, false },
        { "none lit, click 2", 0, { 2 }, 2, false, true },
        { "1 lit, click 1", 1, { 1 }, 0, false, false },
        { "1 lit, click 2: everything, both lit", 1, { 2 }, 0, true, true },
        { "2 lit, click 1: both lit", 2, { 1 }, 0, true, true },
        { "both lit, click 1: 1 goes dark", 2, { 1, 1 }, 2, false, true },
        { "both lit, click 2: 2 goes dark", 1, { 2, 2 }, 1, true, false },
        { "back and forth", 0, { 1, 1, 2, 2 }, 0, false, false },
    };

    for (const auto& c : cases)
    {
        EditorRig rig;
        auto p = rig.probe();
        rig.set ("listen", (float) c.startListen);
        // Brings the buttons in line with the starting value right away, since the outcome of a
        // click depends on what is lit before it.
        rig.editor->updateListenButtons();

        for (const auto which : c.clicks)
        {
            auto& button = p.listen()[(size_t) which - 1];
            // triggerClick only posts the click; the pump after it lets the message loop deliver
            // it before the next click or check.
            button.triggerClick();
            pumpFor (20);
        }

        EXPECT_EQ (rig.plain ("listen"), (float) c.listen) << c.what;
        EXPECT_EQ (p.listen()[0].getToggleState(), c.lit1) << c.what;
        EXPECT_EQ (p.listen()[1].getToggleState(), c.lit2) << c.what;
    }
}

TEST (EditorControls, AutomatedListenReachesTheHeadphonesOnTheNextTick)
{
    EditorRig rig;
    auto p = rig.probe();
    rig.set ("listen", 1.0f);
    // With Mid heard, clicking Side lights both. That state lives in the window, as the
    // parameter's 0 alone would not tell it from nothing lit.
    rig.editor->listenClicked (varnel::Listen::side);
    ASSERT_TRUE (p.bothListenLit());

    // Written as automation would, past the buttons. The window has to notice the change and drop
    // its both-lit state, hence the longer pump.
    rig.set ("listen", 1.0f);
    pumpFor (150);
    EXPECT_FALSE (p.bothListenLit());
    EXPECT_TRUE (p.listen()[0].getToggleState());
    EXPECT_FALSE (p.listen()[1].getToggleState());

    // A fresh window shows nothing lit while everything is heard.
    rig.set ("listen", 0.0f);
    // The probe is taken anew below, because p was obtained from the editor replaced here.
    rig.editor = std::make_unique<VarnelEditor> (*rig.processor);
    EXPECT_FALSE (rig.probe().listen()[0].getToggleState() || rig.probe().listen()[1].getToggleState());
}

TEST (EditorControls, TypedValuesAreTakenAsTheParameterReadsThem)
{
    EditorRig rig;
    auto p = rig.probe();
    auto& slider = p.sliders()[0];
    auto& label = p.labels()[0];
    EXPECT_EQ (label.getText(), slider.getTextFromValue (0.0)) << "filled at construction";

    struct Case
    {
        const char* typed;
        float db;
    };

    // The rows cover words for the bottom of the range (-60), rounding (-6.04 becomes -6.0) and
    // clamping at 12. "40" and "+12.5 dB" both end at 12, so the second leaves the value unchanged
    // and the label must still lose the typed text.
    for (const auto& c : { Case { "off", -60.0f }, Case { "-inf", -60.0f }, Case { "-6.04", -6.0f }, Case { "40", 12.0f },
                           Case { "+12.5 dB", 12.0f }, Case { "-3", -3.0f } })
    {
        typeInto (label, c.typed);
        EXPECT_NEAR (rig.plain ("in_mid"), c.db, 1.0e-4f) << c.typed;
        EXPECT_NEAR (slider.getValue(), c.db, 1.0e-4) << c.typed;
        EXPECT_EQ (label.getText(), slider.getTextFromValue (c.db)) << "the parameter's own text, not " << c.typed;
    }

    // The loop compares the label with the slider's own text; this pins the actual wording,
    // capital included.
    typeInto (label, "off");
    EXPECT_EQ (label.getText(), "Off");

    // Automation reaches the read-out too.
    rig.set ("out_side", -12.0f);
    EXPECT_EQ (p.labels()[3].getText(), p.sliders()[3].getTextFromValue (-12.0));
}

TEST (EditorControls, DoubleClickAndOptionClickReturnAFaderToZero)
{
    EditorRig rig;
    auto p = rig.probe();
    auto& slider = p.sliders()[1];

    // Starts away from zero, so that a gesture that did nothing would fail the check.
    rig.set ("in_side", -20.0f);
    slider.mouseDoubleClick (mouseOn (slider, juce::ModifierKeys::leftButtonModifier, 2));
    EXPECT_EQ (rig.plain ("in_side"), 0.0f);
    EXPECT_EQ (p.labels()[1].getText(), slider.getTextFromValue (0.0));

    rig.set ("in_side", 6.0f);
    // A single click with alt held, passed straight to the slider's handlers; the mouse-up
    // completes the gesture before the value is read.
    const auto down = mouseOn (slider, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::altModifier), 1);
    slider.mouseDown (down);
    slider.mouseUp (down);
    EXPECT_EQ (rig.plain ("in_side"), 0.0f);
}

TEST (EditorControls, MsSwitchRelabelsAtOnce)
{
    EditorRig rig;
    auto p = rig.probe();
    ASSERT_TRUE (p.msShownOn());
    EXPECT_EQ (p.interfaceTabs()[0].getTooltip(), "Interface of the Mid instance");
    EXPECT_EQ (p.listen()[1].getTooltip(), "Listen to Side");
    EXPECT_EQ (p.interfaceTabs()[0].dot, juce::Point<float> (17.0f, 20.0f));
    // Kept from before the click, as the picture to compare with once the labels have changed.
    const auto onLabels = rig.snapshot();

    p.ms().triggerClick();
    pumpFor (5);
    EXPECT_EQ (rig.plain ("ms"), 0.0f);
    EXPECT_FALSE (p.msShownOn());
    EXPECT_EQ (p.interfaceTabs()[0].getTooltip(), "Interface of the left instance");
    EXPECT_EQ (p.interfaceTabs()[1].getTooltip(), "Interface of the right instance");
    EXPECT_EQ (p.listen()[0].getTooltip(), "Listen to left");
    EXPECT_EQ (p.listen()[1].getTooltip(), "Listen to right");
    EXPECT_EQ (p.interfaceTabs()[0].dot, juce::Point<float> (17.0f, 18.0f));
    EXPECT_EQ (p.interfaceTabs()[1].icon().getBounds(), iconRight().getBounds());

    // The column labels and the placeholder are drawn for left and right now.
    const auto offLabels = rig.snapshot();
    // The strip holding the column labels. Different words put down different amounts of white, so
    // unequal counts are enough to show a redraw without reading the letters.
    const auto labelRow = juce::Rectangle<int> (0, 60, 888, 40);
    EXPECT_NE (countNear (onLabels, labelRow, juce::Colours::white, 0), countNear (offLabels, labelRow, juce::Colours::white, 0));

    // Automation comes through the processor's change message.
    rig.set ("ms", 1.0f);
    pumpFor (50);
    EXPECT_TRUE (p.msShownOn());
    EXPECT_EQ (p.listen()[0].getTooltip(), "Listen to Mid");
}

TEST (EditorControls, LatencyReadOutAppearsWithLatency)
{
    EditorRig rig;
    auto p = rig.probe();
    // Takes a new snapshot per call, so it serves before and after the load. The right edge
    // follows the M/S button: at x 600 it would be (600 - 118) * 1.2, rounded to 578, giving a
    // strip 398 wide.
    const auto header = [&]
    {
        const auto right = juce::roundToInt ((float) (p.ms().getX() - 118) * 1.2f);
        return rig.snapshot().getClippedImage ({ 180, 0, right - 180, 48 });
    };

    pumpFor (150);
    EXPECT_EQ (p.shownLatency(), 0);
    EXPECT_EQ (countNear (header(), header().getBounds(), grey, 8), 0) << "no read-out without latency";

    rig.processor->prepareToPlay (48000.0, 256);
    ASSERT_TRUE (rig.load ("Fixture Latency"));
    // Has to hold first: with a total of 0, the wait below would be met by a read-out that never
    // changed.
    ASSERT_GT (rig.processor->getTotalLatency(), 0);
    // The window's timer shows it; a loaded machine may take a while to get there.
    EXPECT_TRUE (pumpUntil ([&]
                            { return p.shownLatency() == rig.processor->getTotalLatency(); }));
    EXPECT_EQ (p.shownLatency(), rig.processor->getTotalLatency());
    EXPECT_GT (countNear (header(), header().getBounds(), grey, 8), 10);
    rig.processor->releaseResources();
}

TEST (EditorControls, VariablesReadAtConstruction)
{
    struct Case
    {
        const char* ms;
        const char* listen;
        float expectedMs, expectedListen;
    };

    // Text without a number reads as 0 and "3x" as on; listen is held to 0..2, so "9" gives 2 and
    // "-4" gives 0.
    for (const auto& c : { Case { "0", "2", 0.0f, 2.0f }, Case { "abc", "1", 0.0f, 1.0f }, Case { "3x", "9", 1.0f, 2.0f },
                           Case { "1", "-4", 1.0f, 0.0f } })
    {
        EditorRig rig;
        // Set to the opposite of what is expected, so the check passes only if construction
        // changed it.
        rig.set ("ms", 1.0f - c.expectedMs);
        rig.editor.reset();

        {
            // Both variables must be in place before fromEnvironment reads them, and their scope
            // ends once the window is built.
            const ScopedEnvironment ms ("VARNEL_BENCH_MS", c.ms);
            const ScopedEnvironment listen ("VARNEL_BENCH_LISTEN", c.listen);
            rig.editor = std::make_unique<VarnelEditor> (*rig.processor, varnel::StartupHooks::fromEnvironment());
        }

        auto p = rig.probe();
        EXPECT_EQ (rig.plain ("ms"), c.expectedMs) << c.ms;
        EXPECT_EQ (rig.plain ("listen"), c.expectedListen) << c.listen;
        EXPECT_EQ (p.listen()[0].getToggleState(), c.expectedListen == 1.0f) << c.listen;
        EXPECT_EQ (p.listen()[1].getToggleState(), c.expectedListen == 2.0f) << c.listen;
    }
}

TEST (EditorControls, CatalogueDumpAndShortcutsAtStart)
{
    EditorRig rig;
    rig.editor.reset();
    const juce::TemporaryFile dump (".txt");

    {
        const ScopedEnvironment menu ("VARNEL_BENCH_MENU", dump.getFile().getFullPathName().toRawUTF8());
        const ScopedEnvironment snap ("KORRIN_SNAP_SHORTCUTS", "1");
        rig.editor = std::make_unique<VarnelEditor> (*rig.processor, varnel::StartupHooks::fromEnvironment());
    }

    EXPECT_NE (rig.probe().panel(), nullptr);
    // JUCE writes text files with CR LF line ends by default and loads them unchanged, so the
    // expected text is converted before comparing.
    EXPECT_EQ (dump.getFile().loadFileAsString(), varnel::catalogueDumpText (rig.editor->buildCatalogue()).replace ("\n", "\r\n"));

    rig.editor.reset();
    {
        const ScopedEnvironment snap ("KORRIN_SNAP_SHORTCUTS", "");
        rig.editor = std::make_unique<VarnelEditor> (*rig.processor, varnel::StartupHooks::fromEnvironment());
    }
    EXPECT_EQ (rig.probe().panel(), nullptr) << "an empty value asks for nothing";
}
