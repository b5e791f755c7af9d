#pragma once

#include "processor/SavedSetup.h"
#include "support/ProcessMode.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace varnel::test
{
/** A state block as Korrin Varnel saves it: the setup's document in the framework's binary
    form, for a test to hand the plug-in as a host restores a project. */
inline juce::MemoryBlock savedState (const SavedSetup& setup)
{
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (*setup.toXml(), block);
    return block;
}

/** The setup of a project that hosts a plug-in and sets nothing else, in the process the
    tests run in. */
inline SavedSetup hostingSetup (const juce::PluginDescription& plugin, Mode mode = Mode::stereo, bool linked = false)
{
    SavedSetup setup;
    setup.ownProcess = runsInOwnProcess();
    setup.mode = mode;
    setup.linked = linked;
    setup.plugin = plugin;
    return setup;
}
} // namespace varnel::test
