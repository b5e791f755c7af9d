#include "HostedSet.h"
#include "MatrixKernels.h"

#include "remotehost/RemotePluginInstance.h"

#include <cstring>

namespace varnel
{
namespace
{
// A helper's instance keeps its latency in an atomic its watcher sets; the framework's copy
// is a plain one.
int latencyOf (juce::AudioPluginInstance& instance)
{
    if (auto* remote = dynamic_cast<varnel::remotehost::RemotePluginInstance*> (&instance))
        return remote->getReportedLatency();

    return instance.getLatencySamples();
}

/** Raises a flag for a scope. */
class RaisedFor
{
public:
    explicit RaisedFor (std::atomic<bool>& f) noexcept
        : flag (f)
    {
        flag.store (true);
    }

    ~RaisedFor() { flag.store (false); }

    RaisedFor (const RaisedFor&) = delete;
    RaisedFor& operator= (const RaisedFor&) = delete;

private:
    std::atomic<bool>& flag;
};
} // namespace

void HostedSet::prepareAlignment()
{
    VARNEL_CHECK_NOT_AUDIO_THREAD();
    for (size_t i = 0; i < alignment.size(); ++i)
        alignment[i].prepare (slotDelay[i].load());

    midiScratch.ensureSize (2048);
}

void HostedSet::exchange (std::array<Slot, 2>& newSlots, int count, Mode layoutMode)
{
    VARNEL_CHECK_MESSAGE_THREAD();

    {
        const InstanceLock::Scoped lock (instanceLock);
        std::swap (slots[0], newSlots[0]);
        std::swap (slots[1], newSlots[1]);
        numLive = count;
        liveMode = layoutMode;
        liveInstances[0] = count >= 1 ? slots[0].instance.get() : nullptr;
        liveInstances[1] = count >= 2 ? slots[1].instance.get() : nullptr;
        alignment[0].clear();
        alignment[1].clear();
        stopped.store (false);
        nonFinite.store (false);
        failedWhileRunning.store (false);
    }

    // The framework's hosts run work of their own on the message thread (the LV2 host
    // updates its interface there, the VST3 host asks through it), so a host thread
    // that calls a live instance holds the message thread meanwhile.
    hostingGuard.setNeedsMessageThread (count > 0);
}

void HostedSet::prepareInstance (Slot& s, double sampleRate, int blockSize, bool nonRealtime, const HostingGuard& held)
{
    VARNEL_CHECK_GUARD_HELD (held);
    auto& instance = *s.instance;
    instance.setProcessingPrecision (juce::AudioProcessor::singlePrecision);
    instance.setNonRealtime (nonRealtime);
    instance.setRateAndBufferSizeDetails (sampleRate, blockSize);
    instance.prepareToPlay (sampleRate, blockSize);

    const auto channels = juce::jmax (2, instance.getTotalNumInputChannels(), instance.getTotalNumOutputChannels());

    if (s.buffer.getNumChannels() != channels || s.buffer.getNumSamples() != blockSize)
        s.buffer.setSize (channels, blockSize, false, true, false);

    if (reportsLatencyOnlyWhenRun (instance))
        settleLatency (s, blockSize);
}

bool HostedSet::reportsLatencyOnlyWhenRun (const juce::AudioPluginInstance& instance)
{
    // An LV2 plug-in reports its latency through an output port that it writes only
    // when it runs, and the framework's LV2 host rebuilds it at every prepare.
    return instance.getPluginDescription().pluginFormatName == "LV2";
}

void HostedSet::settleLatency (Slot& s, int blockSize)
{
    auto& instance = *s.instance;
    juce::AudioBuffer<float> view (s.buffer.getArrayOfWritePointers(), s.buffer.getNumChannels(), blockSize);
    juce::MidiBuffer midi;

    // Silence in leaves a plug-in as it was, and what it puts out goes nowhere. The
    // host's play head means nothing outside its audio callback.
    const auto runSilent = [&]
    {
        view.clear();
        midi.clear();
        instance.setPlayHead (nullptr);
        instance.processBlock (view, midi);

        // In a helper the block has come back with the latency it reported; its
        // watcher would bring it a moment later.
        if (auto* remote = dynamic_cast<varnel::remotehost::RemotePluginInstance*> (&instance))
            remote->takeLatency();

        return latencyOf (instance);
    };

    // Some report only from their second block: run until two in a row agree.
    auto reported = runSilent();

    for (int run = 1; run < maxSettlingRuns; ++run)
    {
        const auto now = runSilent();

        if (now == reported)
            break;

        reported = now;
    }

    view.clear();
}

juce::String HostedSet::prepareAll (double sampleRate, int blockSize, bool nonRealtime)
{
    VARNEL_CHECK_GUARD_HELD (hostingGuard);
    juce::String failure;
    const InstanceLock::Scoped lock (instanceLock);
    const RaisedFor quiet (preparing);

    for (int i = 0; i < numLive; ++i)
    {
        auto& s = slots[(size_t) i];

        if (s.instance == nullptr)
            continue;

        try
        {
            if (prepared)
                s.instance->releaseResources();

            prepareInstance (s, sampleRate, blockSize, nonRealtime, hostingGuard);
        }
        catch (const std::exception& e)
        {
            failure = "stopped working (" + juce::String (e.what()) + ")";
        }
        catch (...)
        {
            failure = "stopped working";
        }
    }

    prepared = true;
    storeLatencies();
    return failure;
}

juce::String HostedSet::releaseAll()
{
    VARNEL_CHECK_GUARD_HELD (hostingGuard);
    juce::String failure;
    const InstanceLock::Scoped lock (instanceLock);
    const RaisedFor quiet (preparing);

    for (int i = 0; i < numLive; ++i)
    {
        if (auto* live = slots[(size_t) i].instance.get())
        {
            try
            {
                live->releaseResources();
            }
            catch (...)
            {
                failure = "stopped working";
            }
        }
    }

    prepared = false;
    return failure;
}

int HostedSet::storeLatencies() noexcept
{
    VARNEL_CHECK_GUARD_HELD (hostingGuard);
    std::array<int, 2> latency {};
    double longest = 0.0;

    for (int i = 0; i < numLive; ++i)
    {
        if (auto* live = slots[(size_t) i].instance.get())
        {
            try
            {
                latency[(size_t) i] = juce::jlimit (0, DelayLine::maxDelay, latencyOf (*live));
                longest = juce::jmax (longest, live->getTailLengthSeconds());
            }
            catch (...)
            {
            }
        }
    }

    tail.store (std::isfinite (longest) ? juce::jmax (0.0, longest) : 0.0);

    const auto total = juce::jmax (latency[0], latency[1]);
    const auto twoLive = numLive == 2;
    reserveLines (total, twoLive ? total - latency[0] : 0, twoLive ? total - latency[1] : 0);
    slotDelay[0].store (twoLive ? total - latency[0] : 0);
    slotDelay[1].store (twoLive ? total - latency[1] : 0);
    latencyTotal.store (total);
    return total;
}

void HostedSet::reserveLines (int total, int first, int second) noexcept
{
    // Before the delays are stored, so the audio thread takes the rings up first; a
    // ring that cannot be made leaves its line reaching back as far as it can.
    try
    {
        alignment[0].reserve (first);
        alignment[1].reserve (second);

        for (auto* line : followers)
            if (line != nullptr)
                line->reserve (total);
    }
    catch (...)
    {
    }
}

juce::AudioPluginInstance* HostedSet::instance (int index) const noexcept
{
    if (index < 0 || index >= numLive)
        return nullptr;

    return slots[(size_t) index].instance.get();
}

// Reads the atomics and not the slots, so it needs no lock; the candidate is compared, not
// dereferenced. Null is ruled out first, since an empty slot holds null too.
int HostedSet::slotOf (const juce::AudioProcessor* candidate) const noexcept
{
    for (int i = 0; i < 2; ++i)
        if (candidate != nullptr && liveInstances[(size_t) i].load() == candidate)
            return i;

    return -1;
}

//==============================================================================
forcedinline bool HostedSet::runLive (juce::AudioBuffer<float>& work, int k, juce::AudioPlayHead* playHead)
{
    if (liveMode == Mode::dualMono && numLive == 2)
    {
        const auto first = runSlot (slots[0], work.getWritePointer (0), alignment[0], slotDelay[0].load (std::memory_order_relaxed), k, playHead);
        return runSlot (slots[1], work.getWritePointer (1), alignment[1], slotDelay[1].load (std::memory_order_relaxed), k, playHead) && first;
    }

    if (liveMode != Mode::stereo || numLive != 1 || slots[0].instance == nullptr)
        return true;

    auto& s = slots[0];
    s.instance->setPlayHead (playHead);
    midiScratch.clear();

    // A two-channel instance works on Mid and Side where they are; copying them
    // through its own buffer would give the same result.
    if (s.buffer.getNumChannels() == 2)
    {
        juce::AudioBuffer<float> view (work.getArrayOfWritePointers(), 2, k);
        s.instance->processBlock (view, midiScratch);
        return keepFinite (work.getArrayOfWritePointers(), 2, k);
    }

    juce::AudioBuffer<float> view (s.buffer.getArrayOfWritePointers(), s.buffer.getNumChannels(), k);
    view.copyFrom (0, 0, work, 0, 0, k);
    view.copyFrom (1, 0, work, 1, 0, k);

    for (int ch = 2; ch < view.getNumChannels(); ++ch)
        view.clear (ch, 0, k);

    s.instance->processBlock (view, midiScratch);
    const auto finite = keepFinite (view.getArrayOfWritePointers(), 2, k);
    work.copyFrom (0, 0, view, 0, 0, k);
    work.copyFrom (1, 0, view, 1, 0, k);
    return finite;
}

void HostedSet::run (juce::AudioBuffer<float>& work, int k, bool nonRealtime, juce::AudioPlayHead* playHead) noexcept
{
    VARNEL_CHECK_AUDIO_THREAD();
    // An offline render waits for a swap rather than leave a block unprocessed.
    if (nonRealtime)
        instanceLock.enter();
    else if (! instanceLock.tryEnter())
        return;

    auto finite = true;

    if (prepared && ! stopped.load (std::memory_order_relaxed))
    {
        // What a hosted plug-in throws ends at its own call: the set stops, and this
        // chunk, half processed or not, is silent.
        try
        {
            finite = runLive (work, k, playHead);
        }
        catch (...)
        {
            work.clear (0, k);
            stopped.store (true);
            failedWhileRunning.store (true);
        }
    }

    instanceLock.exit();
    nonFinite.store (! finite, std::memory_order_relaxed);
}

bool HostedSet::runSlot (Slot& s, float* channel, DelayLine& line, int delay, int k, juce::AudioPlayHead* playHead)
{
    if (s.instance == nullptr)
        return true;

    // An instance with one channel in and one out works on its channel where it is;
    // copying it through the slot's buffer and back would give the same result.
    const auto inPlace = s.instance->getTotalNumInputChannels() == 1 && s.instance->getTotalNumOutputChannels() == 1;
    float* const own[] = { channel };
    juce::AudioBuffer<float> view (inPlace ? own : s.buffer.getArrayOfWritePointers(), inPlace ? 1 : s.buffer.getNumChannels(), k);

    if (! inPlace)
    {
        const auto inputs = juce::jlimit (0, view.getNumChannels(), s.mainInputs);

        // The input copies overwrite their channels; only the others need silence.
        for (int ch = 0; ch < inputs; ++ch)
            juce::FloatVectorOperations::copy (view.getWritePointer (ch), channel, k);

        for (int ch = inputs; ch < view.getNumChannels(); ++ch)
            juce::FloatVectorOperations::clear (view.getWritePointer (ch), k);
    }

    s.instance->setPlayHead (playHead);
    midiScratch.clear();
    s.instance->processBlock (view, midiScratch);
    const auto finite = keepFinite (view.getArrayOfWritePointers(), juce::jmin (2, s.mainOutputs), k);

    if (! inPlace && s.mainOutputs < 2)
    {
        juce::FloatVectorOperations::copy (channel, view.getReadPointer (0), k);
    }
    else if (! inPlace)
    {
        const auto* a = view.getReadPointer (0);
        const auto* b = view.getReadPointer (1);

        for (int i = 0; i < k; ++i)
            channel[i] = (a[i] + b[i]) * 0.5f;
    }

    // With no delay nothing reads the line's history: let it go, as the dry lines do.
    if (delay > 0)
        line.process (channel, k, delay);
    else
        line.forget();

    return finite;
}

bool HostedSet::keepFinite (float* const* channels, int numChannels, int k) noexcept
{
    if (matrix::allFinite (channels, numChannels, k))
        return true;

    // One bad sample silences the whole chunk on all the channels given.
    for (int ch = 0; ch < numChannels; ++ch)
        std::fill (channels[ch], channels[ch] + k, 0.0f);

    return false;
}

void deleteInstances (std::array<Slot, 2>& doomed, HostingGuard& guard)
{
    const HostingGuard::Scoped access (guard);

    for (auto& slot : doomed)
    {
        try
        {
            if (slot.instance != nullptr)
                slot.instance->releaseResources();

            slot.reset();
        }
        catch (...)
        {
            // Gives up the pointer without deleting it, so the reset that follows does not run
            // into the throwing instance again.
            slot.instance.release();
            slot.reset();
        }
    }
}
} // namespace varnel
