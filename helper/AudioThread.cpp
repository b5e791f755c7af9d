/*
 * Processes audio blocks handed over in shared memory. The thread sleeps on the doorbell, scans
 * the cells for a request number that differs from the done number, processes that block in place
 * and wakes whoever waits on done. The message thread lends instances through live and takes them
 * back by waiting on inside.
 */
#include "helper/AudioThread.h"

#include "remote/Futex.h"

#include <cstring>
#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace varnel::helper
{
using namespace varnel::remote;

AudioThread::AudioThread (SharedState& s)
    : shared (s)
{
}

AudioThread::~AudioThread()
{
    stop();
}

void AudioThread::start()
{
    thread = std::thread ([this]
                          { loop(); });
}

void AudioThread::stop()
{
    // Set before the bell rings, so the woken loop finds it; the changed doorbell value also ends
    // a wait just about to begin.
    stopping = true;
    shared.doorbell.fetch_add (1);
    futexWake (shared.doorbell);

    if (thread.joinable())
        thread.join();
}

void AudioThread::serve (int index, HostedSlot& slot) noexcept
{
    live[(size_t) index].store (&slot, std::memory_order_seq_cst);
}

void AudioThread::stopServing (int index) noexcept
{
    live[(size_t) index].store (nullptr, std::memory_order_seq_cst);

    // Sequential consistency on both sides means either this load sees inside raised or the audio
    // thread sees live cleared; weaker orders could let both miss.
    while (inside[(size_t) index].load (std::memory_order_seq_cst))
        std::this_thread::yield();
}

std::string AudioThread::setScheduling (int policy, int priority)
{
    sched_param param {};
    param.sched_priority = priority;
    const auto error = pthread_setschedparam (thread.native_handle(), policy, &param);
    return error != 0 ? std::strerror (error) : std::string();
}

void AudioThread::loop() noexcept
{
    shared.audioThreadId.store ((std::uint32_t) syscall (SYS_gettid), std::memory_order_release);

    for (;;)
    {
        // Read before the scan: read after it, a request landing behind the scan would be slept
        // through.
        const auto bell = shared.doorbell.load (std::memory_order_acquire);

        for (int i = 0; i < maxInstances; ++i)
        {
            auto& cell = shared.instances[i];
            const auto request = cell.request.load (std::memory_order_acquire);

            if (request == cell.done.load (std::memory_order_relaxed))
                continue;

            process (i);
            // Stores the number read above, after the samples are written: if 9 arrives while 8 is
            // processed, 9 still differs and is served next.
            cell.done.store (request, std::memory_order_release);
            futexWake (cell.done);
        }

        if (stopping.load (std::memory_order_relaxed))
            return;

        // Returns at once if a request came since the doorbell was read.
        futexWaitUntil (shared.doorbell, bell, -1);
    }
}

void AudioThread::process (int index) noexcept
{
    // The message thread clears `live` and waits for `inside` to fall before it changes
    // the instance; this side raises `inside` before it looks at `live`.
    inside[(size_t) index].store (true, std::memory_order_seq_cst);

    // Without a prepared instance the input goes back as it came.
    if (auto* slot = live[(size_t) index].load (std::memory_order_seq_cst))
        processBlock (*slot);

    inside[(size_t) index].store (false, std::memory_order_seq_cst);
}

void AudioThread::processBlock (HostedSlot& slot) noexcept
{
    auto& cell = slot.cell;
    // Capped at what the buffer was prepared for, so the setSize below needs no allocation: 4096
    // with a maxBlock of 512 gives 512.
    const auto numSamples = (int) juce::jmin (cell.numSamples.load (std::memory_order_relaxed), (std::uint32_t) slot.maxBlock);

    slot.applyChanges();

    auto& buffer = slot.buffer;
    buffer.setSize (buffer.getNumChannels(), numSamples, false, false, true);

    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
    {
        // With 1 input and 2 channels, channel 1 is cleared; otherwise it would still hold the
        // previous block's output.
        if (ch < slot.inputs)
            buffer.copyFrom (ch, 0, cell.audio[ch], numSamples);
        else
            buffer.clear (ch, 0, numSamples);
    }

    slot.midi.clear();
    slot.instance->processBlock (buffer, slot.midi);

    for (int ch = 0; ch < slot.outputs; ++ch)
        std::memcpy (cell.audio[ch], buffer.getReadPointer (ch), sizeof (float) * (size_t) numSamples);
}
} // namespace varnel::helper
