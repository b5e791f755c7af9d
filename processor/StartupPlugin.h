#pragma once

#include "HostingGuard.h"
#include "StartupHooks.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace varnel
{
/** The description to load for the plug-in the start-up hooks name: a VST3 bundle's
    first class as a scan describes it, or else an identifier of the first format.
    Message thread; scans under the guard. */
juce::PluginDescription describeStartupPlugin (const StartupHooks& hooks, juce::AudioPluginFormatManager& formatManager, HostingGuard& guard);
} // namespace varnel
