#pragma once

#include "Modes.h"
#include "Slot.h"

#include <array>

namespace varnel
{
/** The load in progress: what is being created, from which saved settings. */
struct PendingLoad
{
    int token = 0;
    int needed = 1;
    int created = 0;
    Mode mode = Mode::stereo;
    juce::PluginDescription description;
    std::array<Slot, 2> slots;
    std::array<juce::MemoryBlock, 2> states;
    juce::String error;
    bool allowSynchronous = false;

    // While true the saved states above are the plug-in's current settings.
    bool loadPending = false;
};
} // namespace varnel
