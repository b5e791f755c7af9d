#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace varnel
{
/** The one file the chooser keeps: for each plug-in file or identifier, the category
    text the plug-in reported the last time it was shown. */
namespace categoryMemory
{
/** "Korrin Audio/Varnel categories.json" in the user's settings folder: Application
    Support on Apple, $XDG_CONFIG_HOME (else ~/.config) elsewhere. */
juce::File location();

/** The file parsed as JSON; void when it is missing, empty or malformed. */
juce::var read (const juce::File& file = location());
} // namespace categoryMemory

/** Records the description's category under its file or identifier, writing the file
    only when that changes it. Failures are silent. */
void rememberCategory (const juce::PluginDescription& description);
void rememberCategory (const juce::PluginDescription& description, const juce::File& file);
} // namespace varnel
