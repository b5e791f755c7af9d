#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace varnel
{
/** Why a plug-in did not load. */
enum class LoadFailure
{
    notInstalled,
    cannotBeOpened,
    refusesToStart,
    noFittingLayout,
    crashed,
    helperMissing
};

/** The cause of a failed load, from the plug-in's description and the loader's or the
    framework's reason. */
LoadFailure causeOfFailedLoad (const juce::PluginDescription& description, const juce::String& reason);

/** The status for a failed load, in one sentence of its own per cause, saying that the
    plug-in's settings are kept: "Missing Reverb is not installed. Its settings are kept." */
juce::String failedLoadText (const juce::PluginDescription& description, const juce::String& reason);
} // namespace varnel
