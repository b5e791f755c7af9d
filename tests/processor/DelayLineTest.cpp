#include "processor/DelayLine.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace
{
/** The delay line written out one sample at a time. */
struct ReferenceDelay
{
    std::vector<float> ring = std::vector<float> ((size_t) varnel::DelayLine::size, 0.0f);
    int w = 0;

    float step (float x, int d)
    {
        ring[(size_t) w] = x;
        const auto out = ring[(size_t) ((w - d) & (varnel::DelayLine::size - 1))];
        w = (w + 1) & (varnel::DelayLine::size - 1);
        return out;
    }
};

TEST (DelayLine, MatchesSampleBySampleDefinition)
{
    struct DelayCase
    {
        int delay;
        std::vector<int> blocks;
    };

    constexpr int n = varnel::DelayLine::size;
    const DelayCase cases[] = {
        { 0, { 64, 1, 300 } },
        { 1, { 5, 511, 3 } },
        { 200, { 100, 100, 1024 } },
        { 255, { 256, 257, 1 } },
        { 256, { 600 } },
        { 1000, { 4096, 333 } },
        { n - 1, { 8192, 8192, 8192 } },
        { n - 300, { 1000, 1000 } },
        { 400000, { 700 } }, // limited to the longest delay
    };

    std::mt19937 random (1234);
    std::uniform_real_distribution<float> sample (-1.0f, 1.0f);

    for (const auto& c : cases)
    {
        varnel::DelayLine line;
        line.prepare();
        ReferenceDelay reference;
        const auto d = std::min (c.delay, varnel::DelayLine::maxDelay);

        // run the ring around once so old contents matter
        for (int lap = 0; lap < 2; ++lap)
        {
            for (const int blockSize : c.blocks)
            {
                std::vector<float> block ((size_t) blockSize);
                for (auto& x : block)
                    x = sample (random);

                std::vector<float> expected (block.size());
                for (size_t i = 0; i < block.size(); ++i)
                    expected[i] = reference.step (block[i], d);

                line.process (block.data(), blockSize, c.delay);
                ASSERT_EQ (block, expected) << "delay " << c.delay << " block " << blockSize;
            }

            // jump near the end of the ring to exercise wrapping
            std::vector<float> filler ((size_t) (n - 5000), 0.0f);
            for (size_t i = 0; i < filler.size(); ++i)
                reference.step (0.0f, d);
            line.process (filler.data(), (int) filler.size(), c.delay);
        }
    }
}

TEST (DelayLine, FillSetsHistoryAndClearKeepsPosition)
{
    varnel::DelayLine line;
    line.prepare();
    line.fill (1.0f);

    std::vector<float> block (10, 0.0f);
    line.process (block.data(), 10, 5);
    EXPECT_EQ (block[4], 1.0f);
    EXPECT_EQ (block[5], 0.0f);

    line.clear();
    EXPECT_EQ (line.getWriteIndex(), 10);
    std::vector<float> more (3, 0.0f);
    line.process (more.data(), 3, 100);
    EXPECT_EQ (more[0], 0.0f);
}
} // namespace
