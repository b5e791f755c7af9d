// The levels the processor sums for an open window, read through the real audio path.
#include "ProcessorRig.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>

using varnel::LevelMeters;
using varnel::test::ProcessorRig;

namespace
{
constexpr double kRate = 48000.0;
constexpr float kSilentDb = -100.0f;

float dB (float amplitude)
{
    // The logarithm of zero is minus infinity. A fixed -200 keeps the result finite and still well
    // under kSilentDb, so digital silence passes the silence checks.
    return amplitude > 0.0f ? 20.0f * std::log10 (amplitude) : -200.0f;
}

/** A 1 kHz sine (a whole number of cycles per block) mixed into left and right by the given weights. */
juce::AudioBuffer<float> sine (int numSamples, float leftWeight, float rightWeight)
{
    juce::AudioBuffer<float> buffer (2, numSamples);

    for (int i = 0; i < numSamples; ++i)
    {
        // One cycle is 48 samples at this rate. Each buffer starts at phase zero, so buffers whose
        // length is a multiple of 48, such as 4800 or 9600, follow each other without a jump.
        const auto v = (float) std::sin (juce::MathConstants<double>::twoPi * 1000.0 * i / kRate);
        buffer.setSample (0, i, leftWeight * v);
        buffer.setSample (1, i, rightWeight * v);
    }

    return buffer;
}

/** A prepared processor with a window's metering on. */
struct MeteredRig : ProcessorRig
{
    MeteredRig()
    {
        prepare (kRate, 512);
        // Without an open window nothing is summed, and each take() in these tests would return
        // false.
        meters().windowOpened();
    }

    // Runs before the base class is destroyed, so the processor and its meters still exist here.
    ~MeteredRig() { meters().windowClosed(); }

    LevelMeters& meters() const { return processor->getMeters(); }

    /** Renders the input, forgets what that summed, renders it again and reads that. */
    LevelMeters::Reading measure (const juce::AudioBuffer<float>& input) const
    {
        LevelMeters::Reading reading;
        run (input);
        meters().take (reading);
        run (input);
        // EXPECT and not ASSERT, because the fatal macros cannot be used in a function that
        // returns a value.
        EXPECT_TRUE (meters().take (reading));
        return reading;
    }
};

struct PointsCase
{
    const char* what;
    bool ms;
    float left, right;    // sine weights
    float inMid, outSide; // gains in dB
    // Peaks in dB at in first, in second, out first, out second (kSilentDb: silence).
    float peaks[4];
};

// GoogleTest finds this by its name and argument type, and then shows the row's name in a failure
// instead of its raw bytes.
void PrintTo (const PointsCase& c, std::ostream* os)
{
    *os << c.what;
}

class MeterPoints : public ::testing::TestWithParam<PointsCase>
{
};

TEST_P (MeterPoints, ReadTheSignalAtEachFader)
{
    const auto& c = GetParam();
    MeteredRig rig;
    rig.set ("ms", c.ms ? 1.0f : 0.0f);
    rig.set ("in_mid", c.inMid);
    rig.set ("out_side", c.outSide);
    // The gains ramp to their new values first.
    rig.run (sine (9600, c.left, c.right));

    const auto reading = rig.measure (sine (4800, c.left, c.right));

    for (size_t p = 0; p < 4; ++p)
    {
        // Silent points only need to be under the limit. Their level in dB means nothing, and zero
        // is reported as -200.
        if (c.peaks[p] <= kSilentDb)
        {
            EXPECT_LT (dB (reading.peak[p]), kSilentDb) << "point " << p;
            EXPECT_LT (dB (reading.rms[p]), kSilentDb) << "point " << p;
            continue;
        }

        EXPECT_NEAR (dB (reading.peak[p]), c.peaks[p], 0.5f) << "point " << p;
        // A sine's RMS is 3 dB below its peak.
        EXPECT_NEAR (dB (reading.rms[p]), c.peaks[p] - 3.01f, 0.5f) << "point " << p;
    }
}

// One dB under the limit, so a table entry of s always takes the silence branch.
constexpr float s = kSilentDb - 1.0f;

// Equal weights of 0.5 are pure Mid at 0.5, or -6.02 dB, and -6 dB of input gain makes that
// -12.02. Opposite weights of 0.25 are pure Side at -12.04 dB, and +6 dB at the output gives
// -6.04. In the last row the matrix is off, so the Mid gain acts on the left only and the right
// stays at -12.04.
INSTANTIATE_TEST_SUITE_P (
    LevelMeters, MeterPoints,
    ::testing::Values (
        PointsCase { "MidOnly", true, 0.5f, 0.5f, 0.0f, 0.0f, { -6.02f, s, -6.02f, s } },
        PointsCase { "MidThroughInputGain", true, 0.5f, 0.5f, -6.0f, 0.0f, { -12.02f, s, -12.02f, s } },
        PointsCase { "SideThroughOutputGain", true, 0.25f, -0.25f, 0.0f, 6.0f, { s, -12.04f, s, -6.04f } },
        PointsCase { "LeftOnlyWithMsOff", false, 0.5f, 0.0f, 0.0f, 0.0f, { -6.02f, s, -6.02f, s } },
        PointsCase { "RightOnlyWithMsOff", false, 0.0f, 0.25f, -6.0f, 0.0f, { s, -12.04f, s, -12.04f } }),
    [] (const testing::TestParamInfo<PointsCase>& row)
    { return std::string (row.param.what); });

struct FieldCase
{
    const char* what;
    float left, right;
    bool ms;
    float inMid, outSide; // gains in dB, which turn the output against the input
    float correlation;
    float sideAgainstMidDb; // NaN: no Mid energy; -inf: no Side energy
};

void PrintTo (const FieldCase& c, std::ostream* os)
{
    *os << c.what;
}

class MeterStereoField : public ::testing::TestWithParam<FieldCase>
{
};

TEST_P (MeterStereoField, CorrelationAndWidthOfTheOutput)
{
    const auto& c = GetParam();
    MeteredRig rig;
    rig.set ("ms", c.ms ? 1.0f : 0.0f);
    rig.set ("in_mid", c.inMid);
    rig.set ("out_side", c.outSide);
    rig.run (sine (9600, c.left, c.right));
    const auto reading = rig.measure (sine (4800, c.left, c.right));

    EXPECT_NEAR (reading.correlation, c.correlation, 0.01f);

    if (std::isnan (c.sideAgainstMidDb))
        EXPECT_LT (reading.midEnergy, 1.0e-12f);
    else if (std::isinf (c.sideAgainstMidDb))
        EXPECT_LT (reading.sideEnergy, 1.0e-12f);
    else
        EXPECT_NEAR (10.0f * std::log10 (reading.sideEnergy / reading.midEnergy), c.sideAgainstMidDb, 0.1f);
}

INSTANTIATE_TEST_SUITE_P (
    LevelMeters, MeterStereoField,
    ::testing::Values (
        FieldCase { "Mono", 0.5f, 0.5f, true, 0.0f, 0.0f, 1.0f, -std::numeric_limits<float>::infinity() },
        FieldCase { "SideOnly", 0.5f, -0.5f, true, 0.0f, 0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN() },
        FieldCase { "LeftOnly", 0.5f, 0.0f, true, 0.0f, 0.0f, 0.0f, 0.0f },
        FieldCase { "MidAboveSide", 0.75f, 0.25f, true, 0.0f, 0.0f, 1.0f, -6.02f },
        // Mid -0.25, Side 0.5 in; Mid halved, Side four times Mid.
        FieldCase { "MidLoweredByTheInputGain", 0.25f, -0.75f, true, -6.02f, 0.0f, -1.0f, 12.04f },
        // Left halved: 0.25 against -0.5, Side three times Mid.
        FieldCase { "LeftLoweredWithMsOff", 0.5f, -0.5f, false, -6.02f, 0.0f, -1.0f, 9.54f }),
    [] (const testing::TestParamInfo<FieldCase>& row)
    { return std::string (row.param.what); });

TEST (LevelMeters, SumNothingWithoutAWindow)
{
    ProcessorRig rig;
    rig.prepare (kRate, 512);
    auto& meters = rig.processor->getMeters();
    LevelMeters::Reading reading;

    rig.run (sine (2048, 0.5f, 0.5f));
    EXPECT_FALSE (meters.take (reading));

    meters.windowOpened();
    rig.run (sine (2048, 0.5f, 0.5f));
    EXPECT_TRUE (meters.take (reading));
    EXPECT_GT (reading.peak[0], 0.4f);

    // A host that stops calling leaves the block count where it was.
    EXPECT_FALSE (meters.take (reading));
    // A take() that finds no new block also clears the reading, so the earlier peak of about 0.5
    // is not shown again.
    EXPECT_EQ (reading.peak[0], 0.0f);

    meters.windowClosed();
    rig.run (sine (2048, 0.5f, 0.5f));
    EXPECT_FALSE (meters.take (reading));
}

TEST (LevelMeters, LeaveTheAudioAsItWas)
{
    // Metering takes the two-pass path where nothing is hosted: the output keeps its bits.
    ProcessorRig plain;
    MeteredRig metered;
    plain.prepare (kRate, 512);

    // Both rigs get the same changes after being prepared, so the gains are moving during the
    // comparison and the ramps have to match too.
    for (const auto* rig : { static_cast<const ProcessorRig*> (&plain), static_cast<const ProcessorRig*> (&metered) })
    {
        rig->set ("in_side", -4.5f);
        rig->set ("out_mid", 3.0f);
        rig->set ("ms", 0.0f); // ramps over the render
    }

    const auto input = varnel::test::makeStereoSignal (6000);
    // Blocks of 700 are longer than the 512 prepared for, and 6000 leaves a last one of 400, so
    // splitting and odd lengths are covered as well.
    const auto expected = plain.run (input, 700);
    const auto actual = metered.run (input, 700);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < input.getNumSamples(); ++i)
            ASSERT_EQ (actual.getSample (ch, i), expected.getSample (ch, i)) << "channel " << ch << " sample " << i;
}

TEST (LevelMeters, ReadingsTakenWhileAudioRunsAreWhole)
{
    // A copy that mixed two publications would pair one block count with another's sums.
    MeteredRig rig;
    const auto input = sine (48000, 0.5f, 0.5f);
    std::atomic<bool> done { false };

    std::thread audio ([&]
                       {
        juce::AudioBuffer<float> block (2, 480);
        juce::MidiBuffer midi;

        // The position wraps after 100 blocks. The input holds 1000 whole cycles, so the sine runs
        // on without a jump.
        for (int p = 0; ! done.load(); p = (p + 480) % 48000)
        {
            block.copyFrom (0, 0, input, 0, p, 480);
            block.copyFrom (1, 0, input, 1, p, 480);
            rig.processor->processBlock (block, midi);
        } });

    int readings = 0;
    const auto end = juce::Time::getMillisecondCounter() + 300;

    while (juce::Time::getMillisecondCounter() < end)
    {
        LevelMeters::Reading reading;

        if (rig.meters().take (reading) && reading.samples > 0)
        {
            ++readings;
            // Blocks of 480 samples hold whole cycles: every block's RMS is the sine's.
            ASSERT_NEAR (dB (reading.rms[LevelMeters::inFirst]), -9.03f, 0.05f) << reading.samples << " samples";
            // A peak of 0.5 is -6.02 dB, less 3.01 for a sine's RMS. One block's sums divided by
            // twice its count would read 3 dB lower, far outside the tolerance.
            ASSERT_NEAR (dB (reading.rms[LevelMeters::outFirst]), -9.03f, 0.05f) << reading.samples << " samples";
            ASSERT_NEAR (reading.peak[LevelMeters::inFirst], 0.5f, 0.001f);
            // Equal left and right cancel completely in Side, so this is exactly zero and not just
            // small.
            ASSERT_EQ (reading.peak[LevelMeters::inSecond], 0.0f);
        }

        std::this_thread::yield();
    }

    // Must come before join(), as the audio loop has no other way to end.
    done = true;
    audio.join();
    // The checks above run only when a reading was taken, so without this the test could pass
    // having looked at nothing.
    EXPECT_GT (readings, 10);
}

TEST (LevelMeters, RestartForgetsEarlierAudio)
{
    MeteredRig rig;
    LevelMeters::Reading reading;
    rig.run (sine (2048, 0.5f, 0.5f));
    rig.meters().restart();
    // Audio that was summed but not yet taken is dropped too, so there is nothing to read until
    // another block runs.
    EXPECT_FALSE (rig.meters().take (reading));

    // A silent block makes a reading available again. Any peak in it other than zero would be left
    // over from before the restart.
    rig.run (sine (512, 0.0f, 0.0f));
    ASSERT_TRUE (rig.meters().take (reading));

    for (auto peak : reading.peak)
        EXPECT_EQ (peak, 0.0f);
}

TEST (LevelMeters, ReadingsStayFiniteWhateverComesIn)
{
    MeteredRig rig;
    // 3.0e38 is itself a finite float, but its square overflows to infinity. A check of the
    // incoming samples alone would let it through to the sums.
    const float bad[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), 3.0e38f };

    // The rig is shared by all three rounds, so a bad value that stuck in the sums would spoil the
    // next round as well.
    for (auto value : bad)
    {
        auto input = sine (2048, 0.5f, -0.25f);
        // In blocks of 512, sample 700 falls in the second and 1900 in the fourth, which leaves
        // the first and third with nothing but the sine.
        input.setSample (0, 700, value);
        input.setSample (1, 1900, -value);
        LevelMeters::Reading reading;
        rig.run (input);
        ASSERT_TRUE (rig.meters().take (reading));

        for (auto v : reading.peak)
            EXPECT_TRUE (std::isfinite (v)) << value;

        for (auto v : reading.rms)
            EXPECT_TRUE (std::isfinite (v)) << value;

        for (auto v : { reading.beforeHosted[0], reading.beforeHosted[1], reading.afterHosted[0], reading.afterHosted[1],
                        reading.midEnergy, reading.sideEnergy, reading.correlation })
            EXPECT_TRUE (std::isfinite (v)) << value;

        // The chunks without the bad sample still count.
        EXPECT_GT (reading.peak[0], 0.1f) << value;
    }
}
} // namespace
