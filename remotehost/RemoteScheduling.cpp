// The helper's audio thread takes the host audio thread's scheduling class and priority.
#include "remotehost/RemotePlugin.h"

#include <pthread.h>
#include <sched.h>

namespace varnel::remotehost
{
using namespace varnel::remote;

void RemotePlugin::noteAudioThread() noexcept
{
    audioThread.store (pthread_self(), std::memory_order_relaxed);
    audioBlocks.fetch_add (1, std::memory_order_relaxed);
}

void RemotePlugin::matchScheduling()
{
    const auto thread = audioThread.load (std::memory_order_relaxed);
    const auto blocks = audioBlocks.load (std::memory_order_relaxed);
    const auto running = blocks != blocksAtLastLook;
    blocksAtLastLook = blocks;

    // Only a thread seen processing since the last look is asked: it is still alive.
    if (thread == 0 || ! running)
        return;

    int policy = 0;
    sched_param param {};

    if (pthread_getschedparam (thread, &policy, &param) != 0)
        return;

    if (thread == matchedThread && policy == matchedPolicy && param.sched_priority == matchedPriority)
        return;

    matchedThread = thread;
    matchedPolicy = policy;
    matchedPriority = param.sched_priority;

    SchedulingRequest request;
    request.policy = policy;
    request.priority = param.sched_priority;
    Ack ack;
    call (MessageType::scheduling, request, ack, options.controlTimeoutMs);
}
} // namespace varnel::remotehost
