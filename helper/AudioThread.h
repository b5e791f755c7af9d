#pragma once

#include "helper/HostedSlot.h"
#include "remote/SharedLayout.h"

#include <array>
#include <atomic>
#include <string>
#include <thread>

namespace varnel::helper
{
/** The thread that serves the blocks the plug-in's side hands over: it waits on the
    doorbell and touches only the shared memory and the instances it was given. */
class AudioThread
{
public:
    explicit AudioThread (remote::SharedState& shared);
    ~AudioThread();

    void start();

    /** Ends the thread; a block it is given meanwhile goes back unanswered. */
    void stop();

    /** Message thread: from now on the slot's blocks go through this instance. */
    void serve (int index, HostedSlot& slot) noexcept;

    /** Message thread: returns once the slot's instance is out of the thread's hands;
        until served again the slot's input goes back as it came. */
    void stopServing (int index) noexcept;

    /** Message thread: the thread's scheduling class; an error's text, or empty. */
    std::string setScheduling (int policy, int priority);

private:
    void loop() noexcept;
    void process (int index) noexcept;
    static void processBlock (HostedSlot& slot) noexcept;

    remote::SharedState& shared;
    std::array<std::atomic<HostedSlot*>, remote::maxInstances> live {};
    std::array<std::atomic<bool>, remote::maxInstances> inside {};
    std::atomic<bool> stopping { false };
    std::thread thread;

    JUCE_DECLARE_NON_COPYABLE (AudioThread)
};
} // namespace varnel::helper
