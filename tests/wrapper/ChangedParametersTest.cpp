// The patched VST3 wrapper's record of the parameters a plug-in changed, which it gives
// the host in each block's output queue: every change is given once, at its last value,
// whatever the parameter's place in the flags and whichever thread set it.
#include "VST3/juce_VST3ChangedParameters.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <numeric>
#include <thread>

namespace
{
using Changes = std::vector<std::pair<uint32_t, float>>;

// IDs unlike indices, as the wrapper's hashed ones are.
uint32_t idFor (size_t index)
{
    return 0x8000u + 7u * (uint32_t) index;
}

juce::VST3ChangedParameters changedFor (size_t count)
{
    std::vector<uint32_t> ids (count);

    for (size_t i = 0; i < count; ++i)
        ids[i] = idFor (i);

    return juce::VST3ChangedParameters { ids };
}

Changes take (juce::VST3ChangedParameters& changed)
{
    Changes result;
    changed.ifSet ([&] (uint32_t id, float value)
                   { result.emplace_back (id, value); });
    return result;
}

TEST (ChangedParameters, GivesEachChangeOnceInIndexOrderWhateverItsPlace)
{
    // Few parameters, the plug-in's own count, and more than one summary word holds.
    for (const size_t count : { 1u, 7u, 264u, 1024u, 1025u, 2100u })
    {
        SCOPED_TRACE (count);
        auto changed = changedFor (count);
        EXPECT_TRUE (take (changed).empty()) << "nothing set yet";

        // Both ends of a word of flags and of a summary word, and the last parameter.
        std::map<size_t, float> set;

        for (const size_t index : { 0u, 1u, 31u, 32u, 33u, 263u, 1023u, 1024u, 2047u, 2048u })
            if (index < count)
                set[index] = 0.25f + 0.001f * (float) index;

        set[count - 1] = 0.75f;

        // Set in reverse, one of them twice: the last value counts, once.
        for (auto it = set.rbegin(); it != set.rend(); ++it)
            changed.set ((int32_t) it->first, 0.0f);

        for (const auto& [index, value] : set)
            changed.set ((int32_t) index, value);

        Changes expected;

        for (const auto& [index, value] : set)
            expected.emplace_back (idFor (index), value);

        EXPECT_EQ (take (changed), expected);
        EXPECT_TRUE (take (changed).empty()) << "given again";

        changed.set ((int32_t) count, 1.0f);
        EXPECT_TRUE (take (changed).empty()) << "an index past the end is ignored";
    }
}

TEST (ChangedParameters, ChangesFromAnotherThreadAllArriveAndTakingAllocatesNothing)
{
    constexpr size_t count = 1100;
    constexpr int rounds = 20000;
    auto changed = changedFor (count);
    std::atomic<bool> done { false };
    std::vector<float> lastSet (count, -1.0f);

    // A thread that sets as a plug-in's message or worker thread does, spread over all
    // the words, while the audio thread takes what is there at every block.
    std::thread setter ([&]
                        {
                            for (int r = 0; r < rounds; ++r)
                            {
                                const auto index = ((size_t) r * 37u) % count;
                                const auto value = (float) r;
                                changed.set ((int32_t) index, value);
                                lastSet[index] = value;
                            }

                            done = true; });

    std::vector<float> lastTaken (count, -1.0f);
    std::size_t allocations = 0, taken = 0;
    bool inOrder = true;

    const auto block = [&]
    {
        uint32_t previous = 0;
        varnel::test::AllocationCounter::start();
        changed.ifSet ([&] (uint32_t id, float value)
                       {
                           inOrder = inOrder && id >= previous;
                           previous = id;
                           const auto index = (id - idFor (0)) / 7u;
                           // Values only grow per parameter: an older one after a newer is a lost update.
                           inOrder = inOrder && value >= lastTaken[index];
                           lastTaken[index] = value;
                           ++taken; });
        allocations += varnel::test::AllocationCounter::stop();
    };

    while (! done)
        block();

    setter.join();
    block();

    EXPECT_EQ (allocations, 0u);
    EXPECT_TRUE (inOrder);
    EXPECT_GT (taken, 0u);
    EXPECT_EQ (lastTaken, lastSet) << "every parameter's last value reached the taker";
}
} // namespace
