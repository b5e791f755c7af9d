#pragma once

#include "Modes.h"
#include "Slot.h"

#include "remotehost/RemotePlugin.h"

#include <array>
#include <memory>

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

    // In a helper process of its own: both instances in the one helper.
    bool ownProcess = false;
    juce::File helperFile;
    std::shared_ptr<remotehost::RemotePlugin> helper;

    // While true the saved states above are the plug-in's current settings.
    bool loadPending = false;
};
} // namespace varnel
