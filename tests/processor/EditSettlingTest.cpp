// When a helper is asked for its plug-in's state after edits, driven by a clock of the
// test's own in the processor's timer steps.
#include "processor/EditSettling.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

namespace
{
using varnel::EditSettling;

constexpr juce::uint32 tickMs = 100; // the processor's timer

struct Pattern
{
    const char* what;
    juce::uint32 untilMs;
    std::function<bool (juce::uint32)> editAt, lateAt;
};

/** Runs the timer over the pattern; answers the times it asked for the state. */
std::vector<juce::uint32> asks (const Pattern& p, std::vector<juce::uint32>& editTimes)
{
    EditSettling settling;
    std::uint32_t edits = 0, late = 0;
    std::vector<juce::uint32> times;

    for (juce::uint32 now = 1000; now <= 1000 + p.untilMs; now += tickMs)
    {
        if (p.editAt (now - 1000))
        {
            ++edits;
            editTimes.push_back (now);
        }

        if (p.lateAt (now - 1000))
            ++late;

        if (settling.isDue (edits, now, late))
            times.push_back (now);
    }

    return times;
}

TEST (EditSettling, EveryEditIsKeptWithinTwoSecondsAndNoneIsAskedForWhileBlocksComeLate)
{
    const auto never = [] (juce::uint32)
    { return false; };
    const Pattern patterns[] = {
        { "one edit", 3000, [] (juce::uint32 t)
          { return t == 200; },
          never },
        { "a burst of a second", 4000, [] (juce::uint32 t)
          { return t >= 200 && t <= 1200; },
          never },
        { "edits that never stop", 10000, [] (juce::uint32)
          { return true; },
          never },
        { "bursts with pauses shorter than the quiet time", 10000, [] (juce::uint32 t)
          { return t % 700 < 400; },
          never },
    };

    for (const auto& p : patterns)
    {
        SCOPED_TRACE (p.what);
        std::vector<juce::uint32> editTimes;
        const auto times = asks (p, editTimes);
        ASSERT_FALSE (times.empty());

        for (const auto edit : editTimes)
        {
            // The first ask at or after the edit; an edit in the tick of an ask is in it.
            const auto kept = std::find_if (times.begin(), times.end(), [edit] (juce::uint32 t)
                                            { return t >= edit; });

            if (kept == times.end())
            {
                EXPECT_GT (edit, 1000 + p.untilMs - 2000) << "only edits near the end may still wait";
                continue;
            }

            EXPECT_LE (*kept - edit, 2000u) << "edit at " << edit;
        }

        // Never asked twice for the same edits.
        for (size_t i = 1; i < times.size(); ++i)
            EXPECT_TRUE (std::any_of (editTimes.begin(), editTimes.end(), [&] (juce::uint32 e)
                                      { return e > times[i - 1] && e <= times[i]; }))
                << "asked at " << times[i] << " with no edit since " << times[i - 1];
    }

    // One edit while the blocks come late: asked only once they come in time again.
    std::vector<juce::uint32> editTimes;
    const auto times = asks ({ "late", 5000, [] (juce::uint32 t)
                               { return t == 200; },
                               [] (juce::uint32 t)
                               { return t < 3000; } },
                             editTimes);
    ASSERT_EQ (times.size(), 1u);
    EXPECT_EQ (times[0], 1000u + 3000u);

    // Nothing edited, nothing asked.
    EXPECT_TRUE (asks ({ "nothing", 5000, never, never }, editTimes).empty());
}
} // namespace
