// Every sample rate and block size a host may run, with and without a hosted plug-in, in
// both modes: clean output, and exactly the matrix result where the settings fix it.
#include "ConformanceRig.h"

#include "fixtures/FixtureVariants.h"
#include "remote/SharedLayout.h"
#include "support/ProcessMode.h"

#include <iostream>

using namespace varnel::test;
namespace fixture = varnel::fixture;

namespace
{
struct Case
{
    double rate;
    int block;
};

void PrintTo (const Case& c, std::ostream* os)
{
    *os << c.rate << " Hz, blocks of " << c.block;
}

/** What Korrin Varnel at its default settings puts out for one input sample pair: the
    M/S matrix around the hosted fixture. */
struct Expected
{
    juce::String what;
    Hosting hosting;
    double midFromMid, sideFromSide;
};

std::vector<Expected> expectations()
{
    // Dual mono hands a stereo-only plug-in the same signal on both inputs and
    // averages its outputs.
    const auto stereoFixtureDual = 0.5 * (fixture::stereoLeftGain + fixture::stereoRightGain);

    return {
        { "passes the input", { "", varnel::Mode::stereo }, 1.0, 1.0 },
        { "scales Mid and Side by the fixture's left and right", { "Fixture Stereo", varnel::Mode::stereo }, fixture::stereoLeftGain, fixture::stereoRightGain },
        { "passes the input through the gain at 0 dB", { "Fixture Gain", varnel::Mode::stereo }, 1.0, 1.0 },
        { "passes the input", { "", varnel::Mode::dualMono }, 1.0, 1.0 },
        { "scales both by the fixture's mean gain", { "Fixture Stereo", varnel::Mode::dualMono }, stereoFixtureDual, stereoFixtureDual },
        { "passes the input through two gains at 0 dB", { "Fixture Gain", varnel::Mode::dualMono }, 1.0, 1.0 },
    };
}

class ConformanceAudio : public testing::TestWithParam<Case>
{
};

TEST_P (ConformanceAudio, CleanOutputAndMatrixIdentity)
{
    const auto [rate, block] = GetParam();
    const auto seed = caseSeed ((std::uint32_t) rate + (std::uint32_t) block * 7919u);
    SCOPED_TRACE (seedTrace (seed));
    std::mt19937 random (seed);

    ConformanceRig rig (rate, block);
    const auto numSamples = juce::jmax (4096, 2 * block);

    for (const auto& e : expectations())
    {
        SCOPED_TRACE (e.hosting.describe() + " " + e.what);

        if (! rig.host (e.hosting))
            continue;

        const auto input = testSignal (numSamples, random);
        auto output = input;
        rig.process (output);

        OutputCheck check;
        check.scan (output);
        EXPECT_EQ (check.nonFinite, 0);
        EXPECT_EQ (check.subnormal, 0);

        // In a helper a block that misses its deadline goes out as the path with nothing
        // hosted (the blocks of a few samples here are shorter than a round trip to it):
        // each piece the helper gets, per instance, is then the hosted result or the dry.
        const auto own = runsInOwnProcess();
        const auto piece = juce::jmin (block, varnel::remote::maxBlockSamples);
        int mismatches = 0, dryPieces = 0;
        juce::String first;

        for (int start = 0; start < numSamples; start += piece)
        {
            const auto end = juce::jmin (numSamples, start + piece);
            const auto matches = [&] (bool midHosted, bool sideHosted, bool tell)
            {
                auto all = true;

                for (int i = start; i < end; ++i)
                {
                    const double l = input.getSample (0, i), r = input.getSample (1, i);
                    const auto mid = 0.5 * (l + r) * (midHosted ? e.midFromMid : 1.0), side = 0.5 * (l - r) * (sideHosted ? e.sideFromSide : 1.0);
                    const double expected[] = { mid + side, mid - side };

                    for (int channel = 0; channel < 2; ++channel)
                    {
                        const auto got = output.getSample (channel, i);

                        if (std::abs (got - expected[channel]) > 1.0e-6)
                        {
                            all = false;

                            if (tell && mismatches++ == 0)
                                first << "channel " << channel << " sample " << i << ": " << got << " instead of " << expected[channel];
                        }
                    }
                }

                return all;
            };

            if (matches (true, true, false))
                continue;

            const auto dual = e.hosting.mode == varnel::Mode::dualMono;

            if (own && (matches (false, false, false) || (dual && (matches (true, false, false) || matches (false, true, false)))))
                ++dryPieces;
            else
                matches (true, true, true);
        }

        if (dryPieces > 0)
            std::cout << dryPieces << " pieces of " << piece << " samples missed the helper's deadline\n";

        EXPECT_EQ (mismatches, 0) << "first: " << first;
    }
}

std::vector<Case> allCases()
{
    std::vector<Case> cases;

    for (auto rate : { 44100.0, 48000.0, 96000.0, 192000.0 })
        for (auto block : { 1, 7, 64, 512, 1024, 8192 })
            cases.push_back ({ rate, block });

    return cases;
}

INSTANTIATE_TEST_SUITE_P (RatesAndBlocks, ConformanceAudio, testing::ValuesIn (allCases()),
                          [] (const testing::TestParamInfo<Case>& row)
                          { return std::to_string ((int) row.param.rate) + "Hz_" + std::to_string (row.param.block); });
} // namespace
