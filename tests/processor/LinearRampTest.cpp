// The processor's smoother against the framework's linear smoother, value by value.
#include "processor/LinearRamp.h"
#include "processor/MatrixKernels.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace
{
TEST (LinearRamp, FillsWhatTheFrameworkSmootherSteps)
{
    struct RampCase
    {
        int steps;
        std::vector<int> chunks;
    };

    // Ramps shorter, longer and as long as the chunks; chunks of 1 and of odd sizes
    // cross the wide part's edges and the last step that lands on the target.
    const RampCase cases[] = {
        { 0, { 64, 64 } },
        { 1, { 3, 1, 5 } },
        { 7, { 4, 9, 16 } },
        { 16, { 16, 16, 1 } },
        { 17, { 8, 9, 17 } },
        { 882, { 512, 512, 1, 64, 333 } },
        { 960, { 1000, 7 } },
    };

    std::mt19937 random (99);
    std::uniform_real_distribution<float> value (-2.0f, 2.0f);

    for (const auto& c : cases)
    {
        varnel::LinearRamp ramp;
        juce::SmoothedValue<float> reference;
        ramp.reset (c.steps);
        reference.reset (c.steps);
        const auto start = value (random);
        ramp.setCurrentAndTargetValue (start);
        reference.setCurrentAndTargetValue (start);

        for (int round = 0; round < 4; ++round)
        {
            for (const auto n : c.chunks)
            {
                // A new target mid-ramp on some chunks, the same target on others.
                if (random() % 2 == 0)
                {
                    const auto target = value (random);
                    ramp.setTargetValue (target);
                    reference.setTargetValue (target);
                }

                ASSERT_EQ (ramp.isSmoothing(), reference.isSmoothing());
                std::vector<float> filled ((size_t) n);
                ramp.fill (filled.data(), n);

                for (int i = 0; i < n; ++i)
                    ASSERT_EQ (filled[(size_t) i], reference.getNextValue()) << "steps " << c.steps << " chunk " << n << " sample " << i;

                ASSERT_EQ (ramp.getCurrentValue(), reference.getCurrentValue());
                ASSERT_EQ (ramp.getNextValue(), reference.getNextValue());
            }
        }
    }
}
} // namespace

namespace
{
// The chain against one addition at a time, where its binade runs are hardest: from
// and through zero, across many binades, at a binade's floor, with steps that round
// to a tie or to nothing, and at both ends of the magnitudes it takes fast.
TEST (LinearRamp, ChainEqualsOneAdditionAtATime)
{
    struct ChainCase
    {
        float start, step;
    };

    const ChainCase cases[] = {
        { 0.0f, 1.0f / 882.0f },
        { 1.0f, -1.0f / 960.0f },
        { -1.0f, 1.0f / 441.0f },
        { 0.5f + 0x1p-24f, 0x1p-25f }, // half the spacing: ties, rounded to even
        { 0.5f, 3 * 0x1p-25f },        // one and a half spacings
        { 0.5f, 3 * 0x1p-26f },        // rounds up to one spacing
        { 0.75f, 1e-9f },              // rounds to nothing
        { 0.5f, -1e-9f },              // at the floor, still nothing
        { 0.5f, -0x1p-26f },           // at the floor, a tie beneath it
        { 0.5f, -3 * 0x1p-27f },       // at the floor, one finer spacing down
        { 1.0f, -1.2e-8f },
        { 3.0e-30f, 1.0e-33f }, // the smallest magnitudes the runs take
        { 1.0e29f, -3.1e25f },
        { 0.3f, 0.25f }, // a few steps to a binade
        { 1.999f, 1e-5f },
        { -0.001f, 0.0005f },
    };

    std::mt19937 random (7);
    std::uniform_real_distribution<float> value (-4.0f, 4.0f);
    std::vector<ChainCase> all (std::begin (cases), std::end (cases));

    for (int i = 0; i < 200; ++i)
    {
        const auto from = value (random), to = value (random);
        all.push_back ({ from, (to - from) / (float) (1 + random() % 5000) });
    }

    for (const auto& c : all)
    {
        for (const int n : { 1, 15, 16, 17, 100, 4096 })
        {
            std::vector<float> chained ((size_t) n);
            varnel::matrix::chain (chained.data(), c.start, c.step, n);
            auto v = c.start;

            for (int i = 0; i < n; ++i)
            {
                v = v + c.step;
                ASSERT_EQ (chained[(size_t) i], v) << "start " << c.start << " step " << c.step << " value " << i;
            }
        }
    }
}
} // namespace
