#pragma once

#include "remote/FramedChannel.h"
#include "remote/Messages.h"
#include "remote/SharedMapping.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <memory>
#include <thread>

namespace varnel::helper
{
/** The helper process's side of the boundary: the hosted instances, the control calls
    (answered on the message thread, one at a time, in the order they came) and the
    audio thread that serves the blocks the plug-in's side hands over.

    Threads: a reader thread takes frames off the socket and posts them to the message
    thread; the audio thread waits on the doorbell and touches only the shared memory and
    the prepared instances; everything else runs on the message thread.
*/
class HelperHost
{
public:
    HelperHost (int socketFd, remote::SharedMapping mapping);
    ~HelperHost();

    /** Says hello, then starts the reader and the audio thread. */
    bool start();

    /** Runs the message loop until a quit call or a hang-up. */
    void run();

private:
    struct Slot;

    void readLoop();
    void audioLoop() noexcept;
    void processSlot (int index) noexcept;

    void handle (const std::vector<std::uint8_t>& frame);
    template <typename Body>
    void reply (std::uint32_t sequence, const Body& body);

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

    juce::AudioPluginFormat* formatNamed (const juce::String& name);
    void stopProcessing (int index) noexcept;

    remote::FramedChannel channel;
    remote::SharedMapping mapping;
    remote::SharedState& shared;

    std::array<std::unique_ptr<Slot>, remote::maxInstances> slots;
    // What the audio thread may process: set once a slot is prepared.
    std::array<std::atomic<Slot*>, remote::maxInstances> live {};
    std::array<std::atomic<bool>, remote::maxInstances> inside {};
    std::unique_ptr<juce::VST3PluginFormat> vst3;
    std::unique_ptr<juce::AudioPluginFormat> lv2;

    std::atomic<bool> stopping { false };
    std::thread reader, audio;

    JUCE_DECLARE_NON_COPYABLE (HelperHost)
};

/** Whether a plug-in's file may be opened: a VST3 bundle's binary, or the file itself,
    must be a regular file (following links). dlopen of a FIFO never returns. */
bool isOpenablePluginFile (const juce::PluginDescription& description, juce::String& error);
} // namespace varnel::helper
