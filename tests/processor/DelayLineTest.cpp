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

    // The whole ring, and a line that follows its delay through a smaller span.
    for (const auto& c : cases)
        for (const bool follows : { false, true })
        {
            varnel::DelayLine line (follows);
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
                    ASSERT_EQ (block, expected) << "delay " << c.delay << " block " << blockSize << " follows " << follows;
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

namespace
{
// Delays that grow and shrink, on a signal that is never zero: each output is what the
// whole ring gives, except where it reaches past what the line held when it grew; there
// it is silence. The span stays small while the delay is short.
TEST (DelayLine, FollowingLineGrowsKeepingWhatItHeld)
{
    struct Step
    {
        int delay, block, blocks;
    };

    const Step steps[] = {
        { 100, 512, 3 },
        { 3000, 512, 10 },
        { 2000, 300, 4 },
        { 50000, 700, 80 },
        { 10, 512, 5 },
        { 20000, 512, 50 },
        { 0, 512, 2 },
        { 700, 64, 40 },
        { 150000, 4096, 40 },
        { 90, 512, 3 },
    };

    std::mt19937 random (5);
    std::uniform_real_distribution<float> sample (1.0f, 2.0f);
    varnel::DelayLine line (true);
    line.prepare();
    ReferenceDelay reference;
    long long now = 0, heldFrom = 0;
    int silent = 0, longest = 0;

    for (const auto& step : steps)
    {
        for (int b = 0; b < step.blocks; ++b)
        {
            std::vector<float> block ((size_t) step.block);

            for (auto& x : block)
                x = sample (random);

            std::vector<float> expected (block.size());

            for (size_t i = 0; i < block.size(); ++i)
                expected[i] = reference.step (block[i], step.delay);

            const auto spanBefore = line.getSpan();
            line.process (block.data(), step.block, step.delay);

            // Growing keeps the samples the smaller span held.
            if (line.getSpan() > spanBefore)
                heldFrom = std::max (heldFrom, now - spanBefore);

            for (int i = 0; i < step.block; ++i)
            {
                const auto got = block[(size_t) i], want = expected[(size_t) i];
                const auto readsFrom = now + i - step.delay;

                if (readsFrom >= heldFrom)
                    ASSERT_EQ (got, want) << "delay " << step.delay << " block " << b << " sample " << i;
                else
                    ASSERT_EQ (got, 0.0f) << "delay " << step.delay << " block " << b << " sample " << i;

                silent += got == 0.0f ? 1 : 0;
            }

            now += step.block;
        }

        // The span is never more than the longest delay so far needs.
        longest = std::max (longest, step.delay + std::min (step.block, 256));
        ASSERT_LE (line.getSpan(), std::max (1024, 2 * longest)) << "delay " << step.delay;
    }

    // Forgetting brings the span back down; the history starts again from silence.
    line.forget();
    EXPECT_EQ (line.getSpan(), 1024);
    std::vector<float> block (512, 1.0f);
    line.process (block.data(), 512, 90);
    EXPECT_EQ (block[89], 0.0f);
    EXPECT_EQ (block[90], 1.0f);

    EXPECT_GT (silent, 0);
}
} // namespace

namespace
{
// A line made for no delay holds only what that needs; a reserved longer delay is taken
// up at the next call, keeping what the line held. Reaching back past that reads
// silence on a line that follows its delay, and the oldest value held on one that does
// not (the M/S mix, whose past is the value it rested at).
TEST (DelayLine, AReservedRingIsTakenUpKeepingWhatTheLineHeld)
{
    struct Case
    {
        bool follows;
        int longer;
    };

    for (const auto c : { Case { true, 5000 }, Case { false, 5000 }, Case { true, varnel::DelayLine::maxDelay }, Case { false, 70000 } })
    {
        SCOPED_TRACE (testing::Message() << (c.follows ? "following" : "whole ring") << ", delay " << c.longer);
        varnel::DelayLine line (c.follows);
        line.prepare (0);
        ASSERT_EQ (line.getCapacity(), 1024);

        // 3000 samples at a delay of 10: the ring has held the last 1024 of them.
        const auto value = [] (long long t)
        { return 1.0f + (float) t; };
        std::vector<float> block (500);
        long long now = 0;

        for (int b = 0; b < 6; ++b)
        {
            for (size_t i = 0; i < block.size(); ++i)
                block[i] = value (now + (long long) i);

            line.process (block.data(), (int) block.size(), 10);
            now += (long long) block.size();
        }

        const auto heldFrom = now - 1024;
        line.reserve (c.longer);
        EXPECT_EQ (line.getCapacity(), 1024) << "taken up only at the next call";
        std::vector<float> longBlock (4096);

        for (int b = 0; b < 3; ++b)
        {
            for (size_t i = 0; i < longBlock.size(); ++i)
                longBlock[i] = value (now + (long long) i);

            line.process (longBlock.data(), (int) longBlock.size(), c.longer);
            ASSERT_EQ (line.getCapacity(), varnel::DelayLine::capacityFor (c.longer));

            for (size_t i = 0; i < longBlock.size(); ++i)
            {
                const auto readsFrom = now + (long long) i - c.longer;
                const auto expected = readsFrom >= heldFrom ? value (readsFrom) : (c.follows ? 0.0f : value (heldFrom));
                ASSERT_EQ (longBlock[i], expected) << "block " << b << " sample " << i;
            }

            now += (long long) longBlock.size();
        }
    }
}
} // namespace
