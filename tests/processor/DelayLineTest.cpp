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
TEST (DelayLine, ForgottenHistoryReadsAsSilence)
{
    varnel::DelayLine line;
    line.prepare();
    std::vector<float> old (1000, 7.0f);
    line.process (old.data(), 1000, 0);
    line.forget();

    // 50 samples written since: a delay of 200 reaches 150 samples past them.
    std::vector<float> since (50);
    for (size_t i = 0; i < since.size(); ++i)
        since[i] = (float) i + 1.0f;
    line.write (since.data(), 50);

    std::vector<float> block (300);
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = 100.0f + (float) i;
    const auto input = block;
    line.process (block.data(), 300, 200);

    for (int i = 0; i < 300; ++i)
    {
        const auto expected = i < 150 ? 0.0f : (i < 200 ? since[(size_t) (i - 150)] : input[(size_t) (i - 200)]);
        ASSERT_EQ (block[(size_t) i], expected) << "sample " << i;
    }

    // Once written past the delay, the line is whole again.
    std::vector<float> next (300, 0.0f);
    line.process (next.data(), 300, 200);
    EXPECT_EQ (next[0], input[100]);
}
} // namespace

namespace
{
TEST (DelayLine, FillingTheNextSpanInPlaceEqualsWriting)
{
    constexpr int n = varnel::DelayLine::size;
    std::mt19937 random (77);
    std::uniform_real_distribution<float> sample (-1.0f, 1.0f);
    varnel::DelayLine written, inPlace;
    written.prepare();
    inPlace.prepare();
    int spans = 0, wraps = 0;

    // Blocks that cross the ring's end, where the span is refused.
    for (const int blockSize : { 500, n - 1000, 999, 7, 4096, n - 4100, 600 })
    {
        std::vector<float> block ((size_t) blockSize);

        for (auto& x : block)
            x = sample (random);

        written.write (block.data(), blockSize);

        if (auto* span = inPlace.nextSpan (blockSize))
        {
            std::copy (block.begin(), block.end(), span);
            inPlace.commit (blockSize);
            ++spans;
        }
        else
        {
            inPlace.write (block.data(), blockSize);
            ++wraps;
        }

        ASSERT_EQ (inPlace.getWriteIndex(), written.getWriteIndex());

        // What a delay reads back from each is the same.
        std::vector<float> a (300, 0.0f), b (300, 0.0f);
        written.process (a.data(), 300, 1234);
        inPlace.process (b.data(), 300, 1234);
        ASSERT_EQ (a, b) << "block " << blockSize;
    }

    EXPECT_GT (spans, 0);
    EXPECT_GT (wraps, 0);
}
} // namespace
