/*
 * Presents a hosted plug-in as a JUCE processor and passes the work to the helper. Audio goes
 * through the slot's cell in shared memory: processBlock cuts the buffer into chunks, each is
 * handed over and awaited, in real time only until a deadline, and the input is played delayed
 * when no answer comes. Preparing, state and texts are calls over the socket. In the other
 * direction the watcher thread runs takeHelperChanges, which brings in parameter values, gestures,
 * tail and latency. No chunk reaches the helper until prepareToPlay has succeeded.
 */
#include "remotehost/RemotePluginInstance.h"

#include "remotehost/RemoteEditor.h"

#include <array>

namespace varnel::remotehost
{
using namespace varnel::remote;

namespace
{
// What the helper found, where it says: a VST3 asked for by its bundle is scanned there.
juce::PluginDescription describedBy (const InstanceInfo& info, const juce::PluginDescription& asked)
{
    juce::PluginDescription found;

    if (const auto xml = juce::parseXML (juce::String::fromUTF8 (info.description.data(), (int) info.description.size()));
        xml != nullptr && found.loadFromXml (*xml) && found.pluginFormatName == asked.pluginFormatName && found.fileOrIdentifier.isNotEmpty())
        return found;

    return asked;
}

juce::String fromUtf8 (const std::string& s)
{
    return juce::String::fromUTF8 (s.data(), (int) s.size());
}

juce::AudioChannelSet setOf (int channels)
{
    return channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
}
} // namespace

//==============================================================================
juce::AudioProcessor::BusesProperties RemotePluginInstance::busesFor (const InstanceInfo& info)
{
    // Runs for the base class, before any member is initialised, so it works from its argument
    // alone. A count of 0 leaves the bus out.
    BusesProperties buses;

    if (info.mainInputs > 0)
        buses = buses.withInput ("Input", setOf (info.mainInputs), true);

    if (info.mainOutputs > 0)
        buses = buses.withOutput ("Output", setOf (info.mainOutputs), true);

    return buses;
}

// Members are initialised in the order the class declares them, not the order written here:
// description reads i and so has to come before info, which moves it away, and name has to come
// after info.
RemotePluginInstance::RemotePluginInstance (std::shared_ptr<RemotePlugin> h, int s, const juce::PluginDescription& d, InstanceInfo i)
    : AudioPluginInstance (busesFor (i))
    , helper (std::move (h))
    , slot (s)
    , description (describedBy (i, d))
    , info (std::move (i))
    , name (fromUtf8 (info.name).isNotEmpty() ? fromUtf8 (info.name) : d.name)
    , delay (maxChannels, delaySize)
{
    for (int p = 0; p < (int) info.parameters.size(); ++p)
    {
        auto parameter = std::make_unique<RemoteParameter> (*this, p, info.parameters[(size_t) p]);
        // addHostedParameter takes ownership; this list keeps plain pointers. The position in it
        // is the index used in shared memory and in the text calls.
        parameters.push_back (parameter.get());
        addHostedParameter (std::move (parameter));
    }

    delay.clear();
    setLatency (info.latency);
    tailSeconds.store (info.tailSeconds);
}

RemotePluginInstance::~RemotePluginInstance()
{
    // Done while the members still exist: the watcher may be inside takeHelperChanges, and
    // releaseSlot waits for it before clearing the pointer.
    helper->releaseSlot (slot);
}

juce::AudioProcessorEditor* RemotePluginInstance::createEditor()
{
    return RemoteEditor::open (*this);
}

void RemotePluginInstance::fillInPluginDescription (juce::PluginDescription& d) const
{
    d = description;
}

bool RemotePluginInstance::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto inputs = layouts.getMainInputChannels();
    const auto outputs = layouts.getMainOutputChannels();

    if (inputs < 1 || inputs > maxChannels || outputs < 1 || outputs > maxChannels)
        return false;

    return (info.supportedLayouts & layoutBit (inputs, outputs)) != 0;
}

juce::AudioProcessorParameter* RemotePluginInstance::getBypassParameter() const
{
    return info.bypassIndex >= 0 ? parameters[(size_t) info.bypassIndex] : nullptr;
}

std::uint32_t RemotePluginInstance::getLateBlocks() const noexcept
{
    return helper->shared().instances[slot].lateBlocks.load (std::memory_order_relaxed);
}

//==============================================================================
void RemotePluginInstance::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    // Stays false if the call fails or is refused, and processChunk then plays the delayed input
    // instead of using the helper.
    prepared = false;
    blockRate = sampleRate;
    // At least 1, or the loop in processBlock would never advance; at most maxBlockSamples, the
    // most a block may hold however large the host's buffers are.
    chunkSize = juce::jlimit (1, maxBlockSamples, maximumExpectedSamplesPerBlock);
    delay.clear();
    delayWrite = 0;
    lateInARow = 0;

    PrepareRequest request;
    request.slot = slot;
    request.sampleRate = sampleRate;
    request.maxBlock = chunkSize;
    request.inputs = getMainBusNumInputChannels();
    request.outputs = getMainBusNumOutputChannels();
    request.nonRealtime = isNonRealtime();
    PrepareReply reply;

    if (helper->call (MessageType::prepare, request, reply, helper->getOptions().controlTimeoutMs) && reply.ok)
    {
        setLatency (reply.latency);
        tailSeconds = reply.tailSeconds;
        prepared = true;
    }
}

void RemotePluginInstance::releaseResources()
{
    prepared = false;
    SlotRequest request;
    request.slot = slot;
    Ack ack;
    helper->call (MessageType::release, request, ack, helper->getOptions().controlTimeoutMs);
}

void RemotePluginInstance::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    helper->noteAudioThread();
    const auto total = buffer.getNumSamples();
    auto* const* channels = buffer.getArrayOfWritePointers();

    // With a chunkSize of 512, a buffer of 1200 samples goes out as 512, 512 and 176.
    for (int offset = 0; offset < total; offset += chunkSize)
        processChunk (channels, buffer.getNumChannels(), offset, juce::jmin (chunkSize, total - offset));
}

void RemotePluginInstance::writeTransport (Transport& t, int offset) noexcept
{
    // Only the fields whose flag is set below are written; the others keep what an earlier block
    // left, so the flags decide what may be read.
    t.flags = 0;
    auto* head = getPlayHead();

    if (head == nullptr)
        return;

    const auto position = head->getPosition();

    if (! position.hasValue())
        return;

    // A piece of a longer block starts where the transport will be by then.
    const auto rate = blockRate.load (std::memory_order_relaxed);
    const auto seconds = (double) offset / rate;
    t.flags = Transport::known | (position->getIsPlaying() ? Transport::playing : 0u) | (position->getIsRecording() ? Transport::recording : 0u) | (position->getIsLooping() ? Transport::looping : 0u);

    if (const auto bpm = position->getBpm())
    {
        t.flags |= Transport::hasBpm;
        t.bpm = *bpm;
    }

    if (const auto signature = position->getTimeSignature())
    {
        t.flags |= Transport::hasSignature;
        t.numerator = signature->numerator;
        t.denominator = signature->denominator;
    }

    // At 48000 Hz and 120 bpm, a chunk at offset 24000 starts 0.5 s later, which is 0.5 * 120 / 60
    // = 1 quarter note. Without a tempo the position is passed on unmoved.
    const auto quarters = t.flags & Transport::hasBpm ? seconds * t.bpm / 60.0 : 0.0;

    if (const auto ppq = position->getPpqPosition())
    {
        t.flags |= Transport::hasPpq;
        t.ppqPosition = *ppq + quarters;
    }

    if (const auto barStart = position->getPpqPositionOfLastBarStart())
    {
        t.flags |= Transport::hasBarStart;
        t.ppqPositionOfLastBarStart = *barStart;
    }

    if (const auto loop = position->getLoopPoints())
    {
        t.flags |= Transport::hasLoop;
        t.loopStart = loop->ppqStart;
        t.loopEnd = loop->ppqEnd;
    }

    if (const auto samples = position->getTimeInSamples())
    {
        t.flags |= Transport::hasSamples;
        t.timeInSamples = *samples + offset;
    }

    if (const auto time = position->getTimeInSeconds())
    {
        t.flags |= Transport::hasSeconds;
        t.timeInSeconds = *time + seconds;
    }
}

void RemotePluginInstance::processChunk (float* const* channels, int numChannels, int offset, int numSamples) noexcept
{
    const auto inputs = juce::jmin (getTotalNumInputChannels(), numChannels, maxChannels);
    const auto outputs = juce::jmin (getTotalNumOutputChannels(), numChannels, maxChannels);
    // Kept before the exchange, because the answer is written over the input in the same buffer.
    const auto start = keepInput (channels, inputs, offset, numSamples);

    if (prepared.load (std::memory_order_relaxed) && helper->isAlive())
    {
        if (exchangeBlock (channels, inputs, outputs, offset, numSamples))
            return;

        countLate();
    }

    // Late, dead or not prepared: the input, delayed as the plug-in would have.
    writeDelayed (channels, inputs, outputs, start, offset, numSamples);
}

int RemotePluginInstance::keepInput (float* const* channels, int inputs, int offset, int numSamples) noexcept
{
    // Every block's input is kept, for the output of one that comes too late.
    const auto start = delayWrite;

    for (int ch = 0; ch < inputs; ++ch)
    {
        auto* line = delay.getWritePointer (ch);

        for (int i = 0; i < numSamples; ++i)
            line[(start + i) & (delaySize - 1)] = channels[ch][offset + i];
    }

    // The mask wraps the position, which needs delaySize to be a power of two. In a line of 8,
    // three samples from position 6 land at 6, 7 and 0, and the next write starts at (6 + 3) & 7 =
    // 1.
    delayWrite = (start + numSamples) & (delaySize - 1);
    return start;
}

bool RemotePluginInstance::exchangeBlock (float* const* channels, int inputs, int outputs, int offset, int numSamples) noexcept
{
    auto& c = cell();
    bool answered = false;

    // While the helper is still on a late block, no new one is handed over.
    if (awaiting && c.done.load (std::memory_order_acquire) == requestNumber)
        awaiting = false;

    // While a block is out, the helper may still be reading or writing the cell's audio, so
    // nothing is put there. Once it has caught up, its late answer is dropped and the current
    // block goes out.
    if (! awaiting)
    {
        handOver (channels, inputs, offset, numSamples);
        answered = awaitAnswer (numSamples);
        awaiting = ! answered;
    }

    if (! answered)
        return false;

    for (int ch = 0; ch < outputs; ++ch)
        std::memcpy (channels[ch] + offset, c.audio[ch], sizeof (float) * (size_t) numSamples);

    lateInARow = 0;
    return true;
}

void RemotePluginInstance::handOver (float* const* channels, int inputs, int offset, int numSamples) noexcept
{
    auto& c = cell();

    for (int ch = 0; ch < inputs; ++ch)
        std::memcpy (c.audio[ch], channels[ch] + offset, sizeof (float) * (size_t) numSamples);

    c.numSamples.store ((std::uint32_t) numSamples, std::memory_order_relaxed);
    writeTransport (c.transport, offset);
    // The audio, size and transport are written before this release store, so that a helper
    // reading the new number with acquire sees them whole. The doorbell comes last, as the helper
    // must find the request when it wakes.
    c.request.store (++requestNumber, std::memory_order_release);
    auto& shared = helper->shared();
    shared.doorbell.fetch_add (1, std::memory_order_release);
    futexWake (shared.doorbell);
    // Left alone while a late block is out, so countLate can tell how long the oldest one has
    // waited.
    sentAt = monotonicNanos();
}

bool RemotePluginInstance::awaitAnswer (int numSamples) noexcept
{
    auto& c = cell();
    const auto offline = isNonRealtime();
    // With the default share of 0.8, 480 samples at 48000 Hz last 10 ms and the helper has 8 ms
    // from sentAt. The rest of the block's time is left for the host's other work.
    const auto deadline = offline ? 0 : sentAt + (std::int64_t) (helper->getOptions().deadlineShare * numSamples / blockRate.load (std::memory_order_relaxed) * 1.0e9);

    for (;;)
    {
        // Read before the check for life and given to the wait as the expected value: an answer
        // that arrives in between changes it, and the wait returns at once. A death does not
        // change it, so a wake missed in between costs at most the deadline, or one slice of 100
        // ms offline.
        const auto done = c.done.load (std::memory_order_acquire);

        if (done == requestNumber)
            return true;

        if (! helper->isAlive())
            return false;

        // Offline there is no deadline, only slices in which a death is seen.
        if (offline)
            futexWaitUntil (c.done, done, monotonicNanos() + 100'000'000);
        else if (futexWaitUntil (c.done, done, deadline) == WaitResult::timedOut)
            return c.done.load (std::memory_order_acquire) == requestNumber;
    }
}

void RemotePluginInstance::countLate() noexcept
{
    if (! helper->isAlive())
        return;

    cell().lateBlocks.fetch_add (1, std::memory_order_relaxed);
    const auto& o = helper->getOptions();

    // Both conditions must hold. With the defaults and blocks of 10 ms, the sixteenth late block
    // comes after some 150 ms, too soon; if the same block is still out, the hang is suspected at
    // about the hundredth. A helper that answers late but does answer gets new blocks, which renew
    // sentAt.
    if (++lateInARow >= o.lateBlocksBeforeHang && monotonicNanos() - sentAt >= (std::int64_t) o.hangAfterMs * 1'000'000)
        helper->suspectHang();
}

void RemotePluginInstance::writeDelayed (float* const* channels, int inputs, int outputs, int start, int offset, int numSamples) noexcept
{
    // Steps back by the latency: from start 10 with a latency of 64 this is -54, which the mask
    // below turns into 970 in a line of 1024. The limit keeps the span within the line, since the
    // block just written may have taken up to maxBlockSamples of the oldest input.
    const auto from = start - juce::jlimit (0, delaySize - maxBlockSamples, latency.load (std::memory_order_relaxed));

    for (int ch = 0; ch < outputs; ++ch)
    {
        if (inputs == 0)
        {
            std::memset (channels[ch] + offset, 0, sizeof (float) * (size_t) numSamples);
            continue;
        }

        // With fewer inputs than outputs the last input is repeated, so a mono input feeds both
        // sides.
        const auto* line = delay.getReadPointer (juce::jmin (ch, inputs - 1));

        for (int i = 0; i < numSamples; ++i)
            channels[ch][offset + i] = line[(from + i) & (delaySize - 1)];
    }
}

//==============================================================================
void RemotePluginInstance::setLatency (int samples)
{
    // The host's thread and the watcher both come here; the lock keeps the stored value and the
    // reported one the same. It is recursive because setLatencySamples calls listeners, and one of
    // them may lead back here on the same thread.
    const std::lock_guard<std::recursive_mutex> lock (latencyLock);
    latency.store (samples);
    setLatencySamples (samples);
}

void RemotePluginInstance::keep (const void* data, size_t size)
{
    const std::lock_guard<std::mutex> lock (keptLock);
    kept.replaceAll (data, size);
    keptTime = juce::Time::currentTimeMillis();
}

juce::MemoryBlock RemotePluginInstance::getKeptState (juce::int64* millisecondsSinceEpoch) const
{
    const std::lock_guard<std::mutex> lock (keptLock);

    if (millisecondsSinceEpoch != nullptr)
        *millisecondsSinceEpoch = keptTime;

    return kept;
}

void RemotePluginInstance::getStateInformation (juce::MemoryBlock& destData)
{
    SlotRequest request;
    request.slot = slot;
    StateReply reply;

    if (helper->isAlive() && helper->call (MessageType::getState, request, reply, helper->getOptions().controlTimeoutMs) && reply.ok)
        keep (reply.state.data(), reply.state.size());

    // If the helper is dead or does not answer, this is the state last fetched or set, so the host
    // can still save something.
    destData = getKeptState();
}

void RemotePluginInstance::setStateInformation (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes < 0)
        return;

    // Kept before the helper is asked, so that a state set while it is dead or failing is still
    // the one getStateInformation gives back.
    keep (data, (size_t) sizeInBytes);

    SetStateRequest request;
    request.slot = slot;
    request.state.assign (static_cast<const std::uint8_t*> (data), static_cast<const std::uint8_t*> (data) + sizeInBytes);
    SetStateReply reply;

    if (! helper->isAlive() || ! helper->call (MessageType::setState, request, reply, helper->getOptions().controlTimeoutMs) || ! reply.ok)
        return;

    receiveRestored (reply);
}

juce::String RemotePluginInstance::valueText (int index, float value, bool& answered) const
{
    ValueTextRequest request;
    request.slot = slot;
    request.index = index;
    request.value = value;
    TextReply reply;
    // When this is false the returned text is no answer, and RemoteParameter::getText makes its
    // own.
    answered = helper->isAlive() && helper->call (MessageType::valueText, request, reply, helper->getOptions().textTimeoutMs);
    return fromUtf8 (reply.text);
}

float RemotePluginInstance::valueForText (int index, const juce::String& text, bool& answered) const
{
    ValueForTextRequest request;
    request.slot = slot;
    request.index = index;
    request.text = text.toStdString();
    ValueReply reply;
    answered = helper->isAlive() && helper->call (MessageType::valueForText, request, reply, helper->getOptions().textTimeoutMs);
    return reply.value;
}

// Called by the watcher in each round, with the instances' lock held. Listeners of the parameters
// therefore hear of changes on the watcher thread.
void RemotePluginInstance::takeHelperChanges()
{
    auto& c = cell();
    const auto changes = c.helperChanges.load (std::memory_order_acquire);

    if (changes != seenChanges)
    {
        // Noted before the bits are taken: a change that comes in meanwhile moves the counter past
        // this value and is looked for in the next round.
        seenChanges = changes;
        const auto count = (int) parameters.size();

        // The ends are taken first and reported last, so that a whole gesture made
        // between two looks is reported whole and in order.
        std::array<std::uint32_t, parameterWords> ended {};
        // One bit per parameter, 32 to a word: parameter 37 is bit 5 of word 1. Bits at or beyond
        // count have no parameter here and are passed over below.
        takeChanged (c.fromHelper.gestureEnded, [&ended] (int p)
                     { ended[(size_t) (p >> 5)] |= 1u << (p & 31); });
        takeChanged (c.fromHelper.gestureBegun, [this, count] (int p)
                     {
                         if (p < count)
                             parameters[(size_t) p]->beginChangeGesture(); });
        takeChanged (c.fromHelper.changed, [this, &c, count] (int p)
                     {
                         if (p < count)
                             parameters[(size_t) p]->receive (c.fromHelper.values[p].load (std::memory_order_relaxed)); });

        for (int p = 0; p < count; ++p)
            if ((ended[(size_t) (p >> 5)] & (1u << (p & 31))) != 0)
                parameters[(size_t) p]->endChangeGesture();

        const auto tail = c.tailSeconds.load (std::memory_order_relaxed);
        // The number comes from another process, so it is checked before the host sees it; one
        // that is not finite counts as no tail.
        tailSeconds = std::isfinite (tail) ? juce::jlimit (0.0, 1.0e7, tail) : 0.0;
    }

    // Outside the check of the counter, so a new latency is noticed even if nothing else has
    // changed.
    takeLatency();
}

void RemotePluginInstance::takeLatency()
{
    // Limited while still unsigned: 0xffffffff becomes maxLatencySamples, where a cast to int
    // first would make it -1 and let it pass the limit.
    const auto reported = (int) juce::jmin (cell().latencySamples.load (std::memory_order_acquire), (std::uint32_t) maxLatencySamples);

    if (reported != latency.load())
        setLatency (reported);
}
} // namespace varnel::remotehost
