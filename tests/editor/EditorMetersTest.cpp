// The window's meters with real audio through the real processor: the faders' levels,
// what a hosted gain fixture changed, the output's stereo field, and silence after audio.
#include "EditorRig.h"

#include <algorithm>

#include <cmath>
#include <limits>

using namespace varnel;

using namespace varnel::test;
using varnel::meters::kFloorDb;

namespace
{
// Runs generated sines through the real processor and compares what the meter views then hold,
// print and paint. Time is counted in ticks: play feeds 4800 samples in blocks of up to 512 and
// then calls the meters' tick by hand, so a reading needs prepareToPlay first and play after it.
// Values and texts are read through the rig's probe, while pixels are counted in a snapshot of the
// window. Two parameterised suites cover levels and the change readout; the single tests cover the
// stereo field, decay, input that is not finite, placement and the scale marks.
constexpr double kRate = 48000.0;
// A tenth of a second at kRate. 1 kHz takes 48 samples per cycle, so 4800 hold 100 whole cycles
// and a repeated buffer joins without a jump.
constexpr int kTickSamples = 4800; // audio between two timer ticks

const juce::String minus (juce::CharPointer_UTF8 ("\xe2\x88\x92"));
const juce::String dash (juce::CharPointer_UTF8 ("\xe2\x80\x93"));
const juce::String dot (juce::CharPointer_UTF8 (" \xc2\xb7 "));

/** A 1 kHz sine into left and right by the given weights (whole cycles per tick). */
juce::AudioBuffer<float> sine (float leftWeight, float rightWeight)
{
    juce::AudioBuffer<float> buffer (2, kTickSamples);

    for (int i = 0; i < kTickSamples; ++i)
    {
        const auto v = (float) std::sin (juce::MathConstants<double>::twoPi * 1000.0 * i / kRate);
        buffer.setSample (0, i, leftWeight * v);
        buffer.setSample (1, i, rightWeight * v);
    }

    return buffer;
}

/** Plays the signal for a number of timer ticks, as a host's audio thread and the window's timer would. */
void play (EditorRig& rig, const juce::AudioBuffer<float>& signal, int ticks)
{
    juce::MidiBuffer midi;

    for (int t = 0; t < ticks; ++t)
    {
        // processBlock writes its output over its input, so a fresh copy is played each tick and
        // the caller's signal stays as it was.
        auto block = signal;

        for (int p = 0; p < kTickSamples; p += 512)
        {
            // The view points into block without copying. 4800 is nine blocks of 512 and a last
            // one of 192, which jmin cuts to length.
            juce::AudioBuffer<float> view (block.getArrayOfWritePointers(), 2, p, juce::jmin (512, kTickSamples - p));
            rig.processor->processBlock (view, midi);
        }

        rig.probe().meters().tick();
    }
}

/** Sets every hosted instance's "Gain" parameter (−60 to +12 dB). */
void setHostedGain (VarnelProcessor& processor, float dB)
{
    // Dual mono hosts two instances, and both must get the gain for both channels to change alike.
    // The parameter is normalised over 72 dB from -60, so -6 dB becomes 54 / 72 = 0.75. With no
    // instance the loop does nothing.
    for (int slot = 0; slot < processor.getNumInstances(); ++slot)
        for (auto* param : processor.getInstance (slot)->getParameters())
            if (param->getName (100) == "Gain")
                param->setValue ((dB + 60.0f) / 72.0f);
}

/** A meter's strip in window pixels. */
juce::Rectangle<int> stripOf (const juce::Component& meter)
{
    // getBoundsInParent applies the meter's scale, which getBounds would not. The extra row above
    // and below takes in edges that fall between pixels.
    return meter.getBoundsInParent().expanded (0, 1);
}

struct LevelCase
{
    const char* what;
    bool ms;
    float left, right;
    float peaks[4]; // dB at the four faders; kFloorDb: silence
};

// GoogleTest finds this by argument type, so it has to stay in the namespace of LevelCase; without
// it a failure would print the case as raw bytes.
void PrintTo (const LevelCase& c, std::ostream* os)
{
    *os << c.what;
}

class EditorMeterLevels : public ::testing::TestWithParam<LevelCase>
{
};

TEST_P (EditorMeterLevels, FadersShowTheirLevels)
{
    const auto& c = GetParam();
    EditorRig rig (Window::offScreen);
    // Set before preparing, so that nothing ramps.
    rig.set ("ms", c.ms ? 1.0f : 0.0f);
    rig.processor->prepareToPlay (kRate, 512);
    play (rig, sine (c.left, c.right), 4);

    auto& meters = rig.probe().meters();
    const auto picture = rig.snapshot();
    const juce::Colour colours[] = { VarnelEditor::midColour, VarnelEditor::sideColour, VarnelEditor::midColour, VarnelEditor::sideColour };

    for (int i = 0; i < 4; ++i)
    {
        const auto& shown = meters.faderMeter (i).shown();
        const auto ink = countNear (picture, stripOf (meters.faderMeter (i)), colours[i], 2);

        if (c.peaks[i] <= kFloorDb)
        {
            // Silence has to sit exactly on the floor, so there is no tolerance here, and not one
            // pixel of the bar's colour may show.
            EXPECT_EQ (shown.peakDb, kFloorDb) << "fader " << i;
            EXPECT_EQ (shown.rmsDb, kFloorDb) << "fader " << i;
            EXPECT_EQ (ink, 0) << "fader " << i;
            continue;
        }

        EXPECT_NEAR (shown.peakDb, c.peaks[i], 0.5f) << "fader " << i;
        EXPECT_NEAR (shown.holdDb, c.peaks[i], 0.5f) << "fader " << i;
        // A sine's RMS is its peak divided by the square root of 2, which is 3.01 dB less: -6.02
        // gives -9.03.
        EXPECT_NEAR (shown.rmsDb, c.peaks[i] - 3.01f, 0.5f) << "fader " << i;

        // The RMS bar reaches as far along the strip as the fader's thumb would for that level.
        auto& fader = rig.probe().sliders()[(size_t) i];
        const auto reach = fader.getPositionOfValue (shown.rmsDb) * VarnelEditor::kUiScale;
        // Asks for four rows of pixels over 80 % of the reach: a reach of 100 pixels needs more
        // than 320.
        EXPECT_GT (ink, (int) (reach * 0.8f * 4.0f)) << "fader " << i;
    }
}

// Mid is (left + right) / 2 and Side is (left - right) / 2. Left and right of 0.5 give Mid 0.5,
// which is -6.02 dB, and no Side; 0.25 and -0.25 give Side 0.25, which is -12.04 dB, and no Mid.
// The last lambda turns what into the test's name, so it must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P (EditorMeters, EditorMeterLevels,
                          ::testing::Values (LevelCase { "MidOnly", true, 0.5f, 0.5f, { -6.02f, kFloorDb, -6.02f, kFloorDb } },
                                             LevelCase { "SideOnly", true, 0.25f, -0.25f, { kFloorDb, -12.04f, kFloorDb, -12.04f } },
                                             LevelCase { "LeftWithMsOff", false, 0.5f, 0.0f, { -6.02f, kFloorDb, -6.02f, kFloorDb } }),
                          [] (const testing::TestParamInfo<LevelCase>& row)
                          { return std::string (row.param.what); });

struct ChangeCase
{
    const char* what;
    const char* fixture; // nullptr: nothing hosted
    varnel::Mode mode;
    bool ms, bypass;
    const char* shown; // "-6" stands for the readout of −6.0 dB on both channels
};

void PrintTo (const ChangeCase& c, std::ostream* os)
{
    *os << c.what;
}

class EditorMeterChange : public ::testing::TestWithParam<ChangeCase>
{
};

TEST_P (EditorMeterChange, ReadoutShowsWhatTheHostedPluginChanged)
{
    const auto& c = GetParam();
    EditorRig rig;

    if (c.fixture != nullptr)
    {
        ASSERT_TRUE (rig.load (c.fixture, c.mode));
    }

    rig.set ("ms", c.ms ? 1.0f : 0.0f);
    rig.set ("bypass", c.bypass ? 1.0f : 0.0f);
    rig.processor->prepareToPlay (kRate, 512);
    // Has to follow load, since it reaches the instances that exist at this moment. The sine below
    // gives Mid 0.35 and Side 0.15, or left 0.5 and right 0.2, so both channels have a change to
    // show.
    setHostedGain (*rig.processor, -6.0f);
    // Enough ticks for the readout's average to settle.
    play (rig, sine (0.5f, 0.2f), 20);

    const auto sixDown = minus + "6.0 dB";
    // Wrapping shown in juce::String compares text, not pointers. With "-6" both channels' names
    // and values are expected, joined by dot; any other value asks for the dash alone.
    const auto expected = juce::String (c.shown) == "-6" ? (c.ms ? "Mid " : "L ") + sixDown + dot + (c.ms ? "Side " : "R ") + sixDown
                                                         : dash;
    EXPECT_EQ (rig.probe().meters().changeReadout().getText(), expected);
}

INSTANTIATE_TEST_SUITE_P (EditorMeters, EditorMeterChange,
                          ::testing::Values (ChangeCase { "NothingHosted", nullptr, varnel::Mode::stereo, true, false, "none" },
                                             ChangeCase { "GainInStereo", "Fixture Gain", varnel::Mode::stereo, true, false, "-6" },
                                             ChangeCase { "GainInDualMono", "Fixture Gain", varnel::Mode::dualMono, true, false, "-6" },
                                             ChangeCase { "GainWithMsOff", "Fixture Gain", varnel::Mode::stereo, false, false, "-6" },
                                             ChangeCase { "GainBypassed", "Fixture Gain", varnel::Mode::stereo, true, true, "none" }),
                          [] (const testing::TestParamInfo<ChangeCase>& row)
                          { return std::string (row.param.what); });

TEST (EditorMeters, CorrelationAndWidthOfTheOutput)
{
    struct Row
    {
        float left, right, correlation;
        juce::String width;
    };

    // Equal channels have no Side, opposite ones no Mid. In the last row Mid is 0.5 and Side 0.25,
    // half as much and so 6.0 dB less, while the correlation stays at 1 because both channels
    // carry the same wave.
    const Row rows[] = {
        { 0.5f, 0.5f, 1.0f, "Mono" },
        { 0.5f, -0.5f, -1.0f, "Side only" },
        { 0.75f, 0.25f, 1.0f, "Width " + minus + "6.0 dB" },
    };

    for (const auto& row : rows)
    {
        EditorRig rig (Window::offScreen);
        rig.processor->prepareToPlay (kRate, 512);
        play (rig, sine (row.left, row.right), 3);

        const auto& field = rig.probe().meters().stereoField();
        EXPECT_TRUE (field.hasSignal());
        EXPECT_NEAR (field.getCorrelation(), row.correlation, 0.01f) << row.left << ", " << row.right;
        EXPECT_EQ (field.getWidthText(), row.width);
    }
}

bool allSilent (MeterViews& meters)
{
    for (int i = 0; i < 4; ++i)
    {
        const auto& shown = meters.faderMeter (i).shown();

        if (shown.peakDb > kFloorDb || shown.holdDb > kFloorDb || shown.rmsDb > kFloorDb)
            return false;
    }

    return true;
}

TEST (EditorMeters, FallToSilenceWhenAudioStopsOrASwapRuns)
{
    enum class Then
    {
        silence,
        noCalls,
        swap
    };

    for (auto then : { Then::silence, Then::noCalls, Then::swap })
    {
        EditorRig rig;
        ASSERT_TRUE (rig.load ("Fixture Gain"));
        rig.processor->prepareToPlay (kRate, 512);
        play (rig, sine (0.5f, 0.1f), 3);
        auto& meters = rig.probe().meters();
        ASSERT_FALSE (allSilent (meters));
        ASSERT_NE (meters.changeReadout().getText(), dash);

        if (then == Then::swap)
        {
            // What played before the swap is gone at once.
            rig.processor->removePlugin();
            // No tick runs in between, so the views must already be clear when removePlugin
            // returns.
            EXPECT_TRUE (allSilent (meters));
            EXPECT_EQ (meters.changeReadout().getText(), dash);
        }
        else
        {
            // Declared outside the loop to be read after it. The limit of 60 ticks, worth six
            // seconds of audio, ends the loop if the levels never reach the floor.
            int ticks = 0;

            for (; ticks < 60 && ! allSilent (meters); ++ticks)
            {
                if (then == Then::noCalls)
                    meters.tick();
                else
                    play (rig, sine (0.0f, 0.0f), 1);
            }

            EXPECT_TRUE (allSilent (meters)) << (int) then;
            // Falling takes a few seconds, not one tick: levels can be read as they go.
            EXPECT_GT (ticks, 10) << (int) then;
        }

        EXPECT_FALSE (meters.stereoField().hasSignal()) << (int) then;
        EXPECT_EQ (countNear (rig.snapshot(), stripOf (meters.faderMeter (0)), VarnelEditor::midColour, 2), 0) << (int) then;
    }
}

TEST (EditorMeters, ShowNothingNotFiniteAfterNotFiniteInput)
{
    EditorRig rig;
    ASSERT_TRUE (rig.load ("Fixture Gain"));
    rig.processor->prepareToPlay (kRate, 512);

    // Both passes share one rig without a new prepareToPlay, so the second also shows whether
    // anything bad stayed behind from the first.
    for (auto bad : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity() })
    {
        auto signal = sine (0.5f, 0.1f);

        // Puts five bad samples, at 0, 1024 and so on up to 4096, into left and right in turn.
        // They start every other block of 512, so blocks with finite input follow them.
        for (int i = 0; i < kTickSamples; i += 1024)
            signal.setSample ((i / 1024) % 2, i, bad);

        play (rig, signal, 3);
        auto& meters = rig.probe().meters();

        for (int i = 0; i < 4; ++i)
        {
            const auto& shown = meters.faderMeter (i).shown();
            EXPECT_TRUE (std::isfinite (shown.peakDb) && std::isfinite (shown.holdDb) && std::isfinite (shown.rmsDb));
        }

        EXPECT_TRUE (std::isfinite (meters.stereoField().getCorrelation()));

        for (const auto& text : { meters.changeReadout().getText(), meters.stereoField().getWidthText() })
            EXPECT_FALSE (text.containsIgnoreCase ("nan") || text.containsIgnoreCase ("inf")) << text;
    }
}
} // namespace

namespace
{
TEST (EditorMeters, KeepClearOfTheOtherControls)
{
    for (const auto mode : { varnel::Mode::stereo, varnel::Mode::dualMono })
    {
        EditorRig rig;
        ASSERT_TRUE (rig.load ("Fixture Gain", mode));
        auto& meters = rig.probe().meters();
        const juce::Component* ours[] = { &meters.faderMeter (0), &meters.faderMeter (1), &meters.faderMeter (2),
                                          &meters.faderMeter (3), &meters.faderScale (0), &meters.faderScale (1),
                                          &meters.faderScale (2), &meters.faderScale (3), &meters.changeReadout(), &meters.stereoField() };

        for (const auto* meter : ours)
        {
            ASSERT_TRUE (meter->isVisible());
            const auto area = meter->getBoundsInParent();
            EXPECT_TRUE (rig.editor->getLocalBounds().contains (area)) << area.toString();

            for (const auto* other : rig.editor->getChildren())
            {
                // The list's own members are passed over, and so are hidden controls, such as Link
                // in Stereo, which may share the space.
                if (! other->isVisible() || std::find (std::begin (ours), std::end (ours), other) != std::end (ours))
                    continue;

                EXPECT_FALSE (area.intersects (other->getBoundsInParent()))
                    << "mode " << varnel::modeIndex (mode) << ": " << area.toString() << " and " << other->getName() << " at "
                    << other->getBoundsInParent().toString();
            }
        }

        // All inside the two panels, whose rims they stay off.
        const auto a = juce::roundToInt ((float) rig.editor->getWidth() / VarnelEditor::kUiScale);
        // In logical units: at a = 740 both are 728 wide, from y 40 to 132 and from 138 to 196.
        // The meters are compared by getBounds here, which leaves the scale out, unlike
        // getBoundsInParent above.
        const juce::Rectangle<int> fadersPanel (6, 40, a - 12, 92), pluginPanel (6, 138, a - 12, 58);

        for (const auto* meter : ours)
        {
            const auto area = meter->getBounds();
            EXPECT_TRUE (fadersPanel.reduced (2).contains (area) || pluginPanel.reduced (2).contains (area)) << area.toString();
        }
    }
}
} // namespace

namespace
{
TEST (EditorMeters, AScaleMarksTheMetersAndThePointerShowsTheHeldPeak)
{
    if (! hasDisplay())
        GTEST_SKIP() << "needs an X display";

    EditorRig rig;
    rig.processor->prepareToPlay (kRate, 512);
    play (rig, sine (0.5f, 0.5f), 3);
    auto& meters = rig.probe().meters();
    const auto image = rig.snapshot();

    // A mark's label stands where the meter shows that level; between two marks is nothing.
    const auto& scale = meters.faderScale (0);
    const auto& meter = meters.faderMeter (0);
    // Maps a piece of the scale's own area, over its full height, to editor pixels and counts the
    // label colour in it. The x values come from the meter, so scale and meter must share their
    // left edge.
    const auto inkAt = [&] (float fromX, float toX)
    {
        const auto area = rig.editor->getLocalArea (&scale, juce::Rectangle<float> (fromX, 0.0f, toX - fromX, (float) scale.getHeight()));
        return countInk (image, area.getSmallestIntegerContainer(), korrin::defaultPalette.textDim);
    };

    for (const auto mark : { -24.0f, 0.0f, 12.0f })
    {
        const auto x = meter.positionOf (mark);
        EXPECT_GT (inkAt (x - 3.0f, x + 3.0f), 0) << varnel::meters::markText (mark);
    }

    // Halfway in position, not in dB, so this holds whatever curve the scale follows.
    const auto between = (meter.positionOf (-48.0f) + meter.positionOf (-24.0f)) * 0.5f;
    EXPECT_EQ (inkAt (between - 3.0f, between + 3.0f), 0);
    EXPECT_EQ (varnel::meters::markText (-12.0f), minus + "12");
    EXPECT_EQ (varnel::meters::markText (6.0f), "+6");

    // The pointer over the Mid in fader: its held peak (Mid is 0.5, -6 dB) instead of the marks.
    EXPECT_EQ (scale.getHoldText(), "");
    auto mouse = juce::Desktop::getInstance().getMainMouseSource();
    const auto& fader = rig.probe().sliders()[0];
    mouse.setScreenPosition (fader.localPointToGlobal (fader.getLocalBounds().getCentre()).toFloat());
    EXPECT_TRUE (pumpUntil ([&]
                            { return scale.getHoldText() == "Peak hold " + minus + "6.0 dB"; }))
        << scale.getHoldText();
    EXPECT_EQ (meters.faderScale (1).getHoldText(), "") << "the other faders keep their marks";

    mouse.setScreenPosition (rig.editor->localPointToGlobal (juce::Point<int> (4, 4)).toFloat());
    EXPECT_TRUE (pumpUntil ([&]
                            { return scale.getHoldText().isEmpty(); }));
}
} // namespace
