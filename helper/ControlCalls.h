#pragma once

#include "helper/AudioThread.h"
#include "helper/EditorWindow.h"
#include "helper/HostedSlot.h"
#include "helper/InstanceSetUp.h"
#include "remote/Messages.h"

#include <array>
#include <memory>

namespace varnel::helper
{
/** The answers to the plug-in's control calls, on the message thread, one at a time:
    the hosted instances are made, prepared, saved, restored and asked here, and handed
    to the audio thread only while prepared. */
class ControlCalls
{
public:
    ControlCalls (remote::SharedState& shared, AudioThread& audio);
    ~ControlCalls();

    remote::LoadReply load (const remote::LoadRequest& request);
    remote::PrepareReply prepare (const remote::PrepareRequest& request);
    remote::Ack release (int slot);
    remote::Ack unload (int slot);
    remote::StateReply getState (int slot);
    remote::SetStateReply setState (const remote::SetStateRequest& request);
    remote::ParametersReply parameters (int slot);
    remote::TextReply valueText (const remote::ValueTextRequest& request);
    remote::ValueReply valueForText (const remote::ValueForTextRequest& request);
    remote::Ack scheduling (const remote::SchedulingRequest& request);
    remote::EditorReply openEditor (const remote::OpenEditorRequest& request);
    remote::Ack closeEditor (int slot);

    /** Takes every instance off the audio thread and deletes it. */
    void unloadAll();

private:
    void prepareInstance (HostedSlot& slot, const remote::PrepareRequest& request);

    remote::SharedState& shared;
    AudioThread& audio;
    // Declared before the slots: the instances go before the formats that made them.
    PluginFormats formats;
    std::array<std::unique_ptr<HostedSlot>, remote::maxInstances> slots;
    // After the slots: an interface goes before its instance.
    std::array<std::unique_ptr<EditorWindow>, remote::maxInstances> editors;

    JUCE_DECLARE_NON_COPYABLE (ControlCalls)
};
} // namespace varnel::helper
