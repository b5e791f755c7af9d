#pragma once

#include "helper/AudioThread.h"
#include "helper/ControlCalls.h"
#include "helper/InstanceSetUp.h"
#include "remote/FramedChannel.h"
#include "remote/Messages.h"
#include "remote/SharedMapping.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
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
    void readLoop();
    void handle (const std::vector<std::uint8_t>& frame);

    template <typename Request, typename Reply>
    void answer (remote::Reader& r, std::uint32_t sequence, Reply (ControlCalls::*call) (const Request&));
    template <typename Reply>
    void answer (remote::Reader& r, std::uint32_t sequence, Reply (ControlCalls::*call) (int slot));
    template <typename Body>
    void reply (std::uint32_t sequence, const Body& body);

    remote::FramedChannel channel;
    remote::SharedMapping mapping;
    remote::SharedState& shared;
    AudioThread audio;
    ControlCalls calls;

    std::atomic<bool> stopping { false };
    std::thread reader;

    JUCE_DECLARE_NON_COPYABLE (HelperHost)
};
} // namespace varnel::helper
