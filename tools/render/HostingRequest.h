#pragma once

#include "processor/Modes.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>

namespace varnel::render
{
class HostedLoad;
class HostedVarnel;
struct RenderOptions;

/** What the command line asks Korrin Varnel to host: the plug-in, the mode, and the
    hosted plug-in's state files going in and coming out.
*/
struct HostingRequest
{
    /** Describes the plug-in, reads the state files and checks where states are to be
        written; throws RenderError.
    */
    explicit HostingRequest (const RenderOptions& options);

    int numSlots() const noexcept { return instancesFor (mode); }

    /** "Hosted:" and "State:" lines for the report. */
    juce::StringArray describe (const HostedLoad& load) const;

    /** Writes the states Korrin Varnel now saves for its instances to the files asked
        for; returns what was written, for the report.
    */
    juce::String saveStates (HostedVarnel& varnel) const;

    Mode mode = Mode::stereo;
    bool ownProcess = false;
    juce::PluginDescription plugin;
    // To be told before the render: a state file that names another plug-in.
    juce::StringArray warnings;
    std::array<juce::MemoryBlock, 2> states;
    std::array<juce::File, 2> statesIn, statesOut;
};
} // namespace varnel::render
