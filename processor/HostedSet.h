#pragma once

#include "DelayLine.h"
#include "HostingGuard.h"
#include "InstanceLock.h"
#include "Modes.h"
#include "Slot.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>

namespace varnel
{
/** The live hosted instances (one in Stereo, two in Dual mono) and what the audio
    path needs beside them: their buffers, the alignment of the faster Dual mono
    instance, the combined latency and tail.

    Threads: the audio thread runs them (`run`), trying instanceLock once per chunk.
    The set changes only in `exchange` (message thread, spinning on instanceLock).
    Host threads prepare and release it under the hosting guard. Latency, tail and
    the status flags are atomics, read anywhere.
*/
class HostedSet
{
public:
    /** The guard every call into the formats or the instances holds (not the audio thread). */
    HostingGuard& guard() noexcept { return hostingGuard; }

    /** Allocates the alignment lines; not for the audio thread. */
    void prepareAlignment();

    /** Swaps in new slots; the given array receives the previous ones, which the audio
        thread can no longer reach when this returns. */
    void exchange (std::array<Slot, 2>& newSlots, int count, Mode layoutMode);

    /** Prepares (releasing first where prepared) every live instance. Host thread or
        message thread, under the guard; answers a failure text or nothing. */
    juce::String prepareAll (double sampleRate, int blockSize, bool nonRealtime);
    juce::String releaseAll();

    /** Readies one instance, live or not, for the audio path: prepared, and with the
        latency it will play with already reported. Under the guard (held), never while
        the audio thread can run it. */
    static void prepareInstance (Slot& slot, double sampleRate, int blockSize, bool nonRealtime, const HostingGuard& held);

    /** Reads the instances' latencies and tail into the atomics; answers the total. Under the guard. */
    int storeLatencies() noexcept;

    /** Runs the hosted instances on the two work channels in place (Mid and Side, or
        left and right). Audio thread; an offline render waits for a swap instead of
        skipping the instances. Non-finite output is silenced and flagged; an instance
        that throws silences the chunk and stops the set (takeFailureWhileRunning). */
    void run (juce::AudioBuffer<float>& work, int numSamples, bool nonRealtime, juce::AudioPlayHead* playHead) noexcept;

    //==============================================================================
    int count() const noexcept { return numLive.load(); }
    Mode layoutMode() const noexcept { return liveMode; }
    juce::AudioPluginInstance* instance (int slot) const noexcept;
    Slot& slot (int index) noexcept { return slots[(size_t) index]; }

    /** The live slot whose instance this is, or -1 (any thread). */
    int slotOf (const juce::AudioProcessor* candidate) const noexcept;

    /** Delay lines elsewhere that follow the total latency: reserved for it as it is stored. */
    void followLatency (std::array<DelayLine*, 3> lines) noexcept { followers = lines; }

    // Acquired, so that the rings reserved for a latency are seen with it.
    int totalLatency() const noexcept { return latencyTotal.load (std::memory_order_acquire); }
    double tailSeconds() const noexcept { return tail.load(); }

    /** A hosted call failed outside a load: the audio thread stops calling the instances. */
    void stop() noexcept { stopped.store (true); }
    bool isStopped() const noexcept { return stopped.load(); }
    /** True once after an instance threw while the audio thread ran it. */
    bool takeFailureWhileRunning() noexcept { return failedWhileRunning.exchange (false); }
    bool putsOutNonFinite() const noexcept { return nonFinite.load (std::memory_order_relaxed); }

    bool isSwapping() const noexcept { return swapping.load(); }
    void setSwapping (bool isNow) noexcept { swapping.store (isNow); }

    /** False while the live instances are swapped, prepared or released: the LV2 host
        rebuilds an instance as it prepares and tells every value again, and a host
        that is told one then may send it back after a restore has replaced it. */
    bool reportsAreEdits() const noexcept { return ! swapping.load() && ! preparing.load(); }

private:
    // Enough for any plug-in that settles at all; one that keeps changing is followed
    // by the async update as it plays.
    static constexpr int maxSettlingRuns = 8;
    static bool reportsLatencyOnlyWhenRun (const juce::AudioPluginInstance& instance);
    static void settleLatency (Slot& slot, int blockSize);

    // These call into the hosted plug-ins, which may throw; run catches. Inlined into
    // run, its try costs nothing while nothing throws.
    forcedinline bool runLive (juce::AudioBuffer<float>& work, int k, juce::AudioPlayHead* playHead);
    bool runSlot (Slot& s, float* channel, DelayLine& alignment, int delay, int k, juce::AudioPlayHead* playHead);
    static bool keepFinite (float* const* channels, int numChannels, int k) noexcept;
    void reserveLines (int total, int first, int second) noexcept;

    std::array<Slot, 2> slots;
    std::atomic<int> numLive { 0 };
    // What hosted instances reporting from their own threads are compared against.
    std::array<std::atomic<juce::AudioProcessor*>, 2> liveInstances {};
    Mode liveMode = Mode::stereo;
    bool prepared = false;

    InstanceLock instanceLock;
    HostingGuard hostingGuard;

    std::array<DelayLine, 2> alignment { DelayLine (true), DelayLine (true) };
    std::array<DelayLine*, 3> followers {};
    std::array<std::atomic<int>, 2> slotDelay {};
    std::atomic<int> latencyTotal { 0 };
    std::atomic<double> tail { 0.0 };
    std::atomic<bool> stopped { false }, nonFinite { false }, swapping { false }, preparing { false };
    std::atomic<bool> failedWhileRunning { false };
    juce::MidiBuffer midiScratch;
};
/** Releases and deletes instances that no audio thread can reach any more, under the
    guard; a plug-in that throws on the way out is gone all the same. */
void deleteInstances (std::array<Slot, 2>& doomed, HostingGuard& guard);
} // namespace varnel
