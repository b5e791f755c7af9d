// The framework's LV2 host reads each port's scale points when it makes an instance's
// parameters, and gives the list back to lilv when done.
#include "support/Hosting.h"

#include <gtest/gtest.h>

#include <malloc.h>

namespace
{
size_t heapInUse()
{
    return mallinfo2().uordblks;
}

TEST (Lv2ScalePoints, MakingInstancesKeepsNoneOfThemBehind)
{
    // Twelve bands, each with stepped lists of modes and slopes: 81 scale points.
    const auto description = varnel::test::describeByIdentifier ("LV2", "http://calf.sourceforge.net/plugins/Equalizer12Band");
    juce::LV2PluginFormat format;

    auto makeAndDrop = [&]
    {
        juce::String error;
        auto instance = format.createInstanceFromDescription (description, 48000.0, 512, error);
        ASSERT_NE (instance, nullptr) << error;
        ASSERT_GT (instance->getParameters().size(), 50);
    };

    // The world reads the plug-in's data once; the later rounds must cost nothing that stays.
    makeAndDrop();
    makeAndDrop();
    const auto before = heapInUse();

    constexpr int rounds = 8;

    for (int i = 0; i < rounds; ++i)
        makeAndDrop();

    const auto grown = heapInUse() > before ? heapInUse() - before : 0;
    EXPECT_LT (grown / rounds, 1024u) << grown << " bytes kept after " << rounds << " instances";
}
} // namespace
