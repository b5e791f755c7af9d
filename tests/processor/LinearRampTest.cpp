// The processor's smoother against the framework's linear smoother, value by value.
#include "processor/LinearRamp.h"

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
