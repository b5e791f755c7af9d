// The check that stops a hosted plug-in's infinities and NaNs from reaching the host.
#include "processor/MatrixKernels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{
TEST (FiniteCheck, FindsEveryNonFiniteValueWhereverItIsAndNothingElse)
{
    constexpr auto inf = std::numeric_limits<float>::infinity();
    const float nonFinite[] = { inf, -inf, std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::quiet_NaN() };

    // The largest finite values, whose sums would overflow, the smallest and zeros of
    // both signs are all finite.
    const float finite[] = { std::numeric_limits<float>::max(), -std::numeric_limits<float>::max(),
                             std::numeric_limits<float>::denorm_min(), 0.0f, -0.0f, 1.0f };

    for (const int n : { 1, 7, 31, 32, 33, 512, 1000 })
    {
        std::vector<float> block ((size_t) n);

        for (size_t i = 0; i < block.size(); ++i)
            block[i] = finite[i % std::size (finite)];

        std::vector<float> other (block.rbegin(), block.rend());
        const float* pair[] = { block.data(), other.data() };
        const float* reversed[] = { other.data(), block.data() };
        const float* third[] = { other.data(), other.data(), block.data() };
        ASSERT_TRUE (varnel::matrix::allFinite (pair, 1, n)) << n;
        ASSERT_TRUE (varnel::matrix::allFinite (pair, 2, n)) << n;

        // At the start, in each lane of a group, at a group's edge, in the tail and last.
        for (const int at : { 0, 3, 8, 17, 26, 31, 32, 500, n - 1 })
        {
            if (at >= n)
                continue;

            for (const auto bad : nonFinite)
            {
                const auto kept = block[(size_t) at];
                block[(size_t) at] = bad;
                // Alone, as either of two channels, and as the third of three.
                ASSERT_FALSE (varnel::matrix::allFinite (pair, 1, n)) << "n " << n << " at " << at << " value " << bad;
                ASSERT_FALSE (varnel::matrix::allFinite (pair, 2, n)) << "n " << n << " at " << at << " value " << bad;
                ASSERT_FALSE (varnel::matrix::allFinite (reversed, 2, n)) << "n " << n << " at " << at << " value " << bad;
                ASSERT_FALSE (varnel::matrix::allFinite (third, 3, n)) << "n " << n << " at " << at << " value " << bad;
                block[(size_t) at] = kept;
            }
        }
    }

    EXPECT_TRUE (varnel::matrix::allFinite (nullptr, 0, 0));
}
} // namespace
