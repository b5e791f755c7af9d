// The built plug-in told by its state to run its plug-in in a process of its own: it
// starts the helper from its own bundle, plays through it and keeps the choice.
#include "ConformanceRig.h"

#include <unistd.h>

using namespace varnel::test;

namespace
{
/** This process's children that run the helper shipped in the bundle. */
int helpersRunning()
{
    const auto helpers = juce::File (VARNEL_VST3_BUNDLE).findChildFiles (juce::File::findFiles, true, "varnel-helper");

    if (helpers.size() != 1)
        return -1;

    int count = 0;

    for (const auto& entry : juce::File ("/proc").findChildFiles (juce::File::findDirectories, false))
    {
        // The parent is the fourth field of stat, after the name in parentheses.
        const auto stat = entry.getChildFile ("stat").loadFileAsString();
        const auto fields = juce::StringArray::fromTokens (stat.fromLastOccurrenceOf (")", false, false), " ", "");

        if (fields.size() < 3 || fields[2].getIntValue() != (int) ::getpid())
            continue;

        if (entry.getChildFile ("exe").getLinkedTarget() == helpers[0])
            ++count;
    }

    return count;
}

juce::MemoryBlock withOwnProcess (const juce::MemoryBlock& block, bool on)
{
    auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
    xml->setAttribute ("process", on ? 1 : 0);
    juce::MemoryBlock changed;
    juce::AudioProcessor::copyXmlToBinary (*xml, changed);
    return changed;
}

TEST (ConformanceOwnProcess, TheBuiltPluginPlaysThroughTheHelperInItsBundle)
{
    const Hosting gain { "Fixture Gain", varnel::Mode::dualMono };
    ConformanceRig rig (48000.0, 512);
    ASSERT_EQ (helpersRunning(), 0);

    rig.restoreVarnel (withOwnProcess (hostingBlock (gain), true));
    ASSERT_TRUE (pumpUntil ([&]
                            { return rig.isHosting (gain) && helpersRunning() == 1; },
                            20000))
        << "one helper holds both Dual mono instances";
    EXPECT_FALSE (rig.savedVarnel()->hasAttribute ("process")) << "the default";

    std::mt19937 random (caseSeed (4242u));
    const auto input = testSignal (4096, random);
    auto audio = input;
    rig.process (audio);
    OutputCheck check;
    check.scan (audio);
    EXPECT_TRUE (check.clean());
    EXPECT_GT (audio.getMagnitude (0, 2048), 0.5f * input.getMagnitude (0, 2048));

    // Back in the host's process, the helper goes.
    rig.restoreVarnel (withOwnProcess (hostingBlock (gain), false));
    EXPECT_TRUE (pumpUntil ([&]
                            { return helpersRunning() == 0 && rig.isHosting (gain); },
                            20000));
    EXPECT_EQ (rig.savedVarnel()->getIntAttribute ("process", -1), 0);
}
} // namespace
