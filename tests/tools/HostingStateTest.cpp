// The state block the renderer hands Korrin Varnel: written as the codec and the
// framework's writer would write it, byte for byte, however large its states.
#include "tools/render/HostingState.h"

#include "processor/SavedSetup.h"

#include <gtest/gtest.h>

namespace
{
juce::PluginDescription limiter()
{
    // The name holds the characters XML has to escape, so a writer that escapes them differently
    // from the framework shows up in the bytes.
    juce::PluginDescription d;
    d.name = "Limiter <\"&\">";
    d.pluginFormatName = "LV2";
    d.fileOrIdentifier = "http://lsp-plug.in/plugins/lv2/limiter_stereo";
    return d;
}

TEST (HostingState, IsTheCodecsBlockByteForByte)
{
    // A fixed seed, so every run compares the same bytes.
    juce::Random random (5);
    const auto bytes = [&] (size_t size)
    {
        juce::MemoryBlock block (size);
        random.fillBitsRandomly (block.getData(), block.getSize());
        return block;
    };

    // The sizes and the empty states cover each place being filled or not, and a Side state
    // without a Mid one.
    const struct
    {
        const char* what;
        varnel::Mode mode;
        juce::MemoryBlock state0, state1;
    } cases[] = {
        { "no states", varnel::Mode::stereo, {}, {} },
        { "one state", varnel::Mode::stereo, bytes (1000), {} },
        { "the Side state only", varnel::Mode::dualMono, {}, bytes (7) },
        { "two states, one of 3 MB", varnel::Mode::dualMono, bytes (3 << 20), bytes (1) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // The reference takes the long way: the codec's XML, then the framework's binary form of
        // it.
        varnel::SavedSetup setup;
        setup.mode = c.mode;
        setup.plugin = limiter();
        setup.states = { c.state0, c.state1 };
        juce::MemoryBlock expected;
        juce::AudioProcessor::copyXmlToBinary (*setup.toXml(), expected);

        // Comparing inside EXPECT_TRUE covers size and content, and a failure does not print
        // blocks of megabytes.
        EXPECT_TRUE (varnel::render::makeHostingState (limiter(), c.mode, c.state0, c.state1) == expected);
    }
}
} // namespace
