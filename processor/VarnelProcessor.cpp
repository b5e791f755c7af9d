#include "VarnelProcessor.h"
#include "threads/ThreadChecks.h"

#include "MatrixKernels.h"
#include "SharedLv2Format.h"
#include "SavedSetup.h"

namespace
{
constexpr int kRampChannels = 5; // in Mid, in Side, out Mid, out Side, bypass

void fillRamp (varnel::LinearRamp& smoother, float* dest, int k) noexcept
{
    smoother.fill (dest, k);
}

float gainOf (const std::atomic<float>* dB) noexcept
{
    return varnel::gainFromDb (dB->load (std::memory_order_relaxed));
}

template <typename Memo>
float memoGain (const std::atomic<float>* dB, Memo& memo) noexcept
{
    const auto value = dB->load (std::memory_order_relaxed);

    if (value != memo.dB)
    {
        memo.dB = value;
        memo.gain = varnel::gainFromDb (value);
    }

    return memo.gain;
}
} // namespace

//==============================================================================
juce::AudioProcessor::BusesProperties VarnelProcessor::makeBuses()
{
    return BusesProperties()
        .withInput ("Input", juce::AudioChannelSet::stereo(), true)
        .withOutput ("Output", juce::AudioChannelSet::stereo(), true);
}

VarnelProcessor::VarnelProcessor (varnel::StartupHooks hooks)
    : juce::AudioProcessor (makeBuses())
    , startupHooks (std::move (hooks))
    , parameters (*this, nullptr, varnel::SavedSetup::parameterTreeType, varnel::createLayout())
{
    using namespace varnel;
    inMidDb = parameters.getRawParameterValue (ids::inMid);
    inSideDb = parameters.getRawParameterValue (ids::inSide);
    outMidDb = parameters.getRawParameterValue (ids::outMid);
    outSideDb = parameters.getRawParameterValue (ids::outSide);
    listenChoice = parameters.getRawParameterValue (ids::listen);
    bypassOn = parameters.getRawParameterValue (ids::bypass);
    msOn = parameters.getRawParameterValue (ids::ms);
    parameters.addParameterListener (ids::ms, this);
    bypassParam = parameters.getParameter (ids::bypass);

    // Hosts may send blocks before preparing; those still run the matrix. The delay
    // rings wait for prepareToPlay: zeroing them here would make every instance slow
    // to construct, and until then nothing has a latency to align.
    allocateScratch (false);

#if JUCE_PLUGINHOST_AU && JUCE_MAC
    formatManager.addFormat (new juce::AudioUnitPluginFormat());
#elif JUCE_PLUGINHOST_LV2
    formatManager.addFormat (new varnel::SharedLv2Format());
#endif
    formatManager.addFormat (new juce::VST3PluginFormat());

    startTimer (100);
    loadBenchPlugin();
}

VarnelProcessor::~VarnelProcessor()
{
    stopTimer();
    parameters.removeParameterListener (varnel::ids::ms, this);
    cancelPendingUpdate();
    masterReference.clear();

    const varnel::HostingGuard::Scoped access (hosted.guard());
    loader.discardInstances();

    for (int i = 1; i >= 0; --i)
        hosted.slot (i).reset();
}

//==============================================================================
bool VarnelProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    return layouts.getMainInputChannelSet() == juce::AudioChannelSet::stereo() && layouts.getMainOutputChannelSet() == juce::AudioChannelSet::stereo();
}

double VarnelProcessor::getTailLengthSeconds() const
{
    // Kept where the instances change, like the latency: hosts ask while audio runs.
    return hosted.tailSeconds();
}

juce::AudioPluginInstance* VarnelProcessor::getInstance (int slot) const noexcept
{
    return hosted.instance (slot);
}

juce::String VarnelProcessor::getStatusText() const
{
    const juce::SpinLock::ScopedLockType sl (statusLock);
    return statusText;
}

void VarnelProcessor::setStatusText (const juce::String& text)
{
    const juce::SpinLock::ScopedLockType sl (statusLock);
    statusText = text;
}

//==============================================================================
void VarnelProcessor::allocateScratch (bool withRings)
{
    workBuffer.setSize (2, preparedBlockSize, false, true, false);
    dryBuffer.setSize (2, preparedBlockSize, false, true, false);
    rampBuffer.setSize (kRampChannels, preparedBlockSize, false, true, false);
    workBuffer.clear();
    dryBuffer.clear();
    rampBuffer.clear();

    if (withRings)
    {
        for (auto* line : { &dryLeft, &dryRight, &mixDelay })
            line->prepare();

        hosted.prepareAlignment();
    }

    msRamp.assign ((size_t) preparedBlockSize, 0.0f);
    msRampDelayed.assign ((size_t) preparedBlockSize, 0.0f);

    const auto steps = (int) std::floor (preparedRate * 0.02);

    auto start = [steps] (varnel::LinearRamp& smoother, float value)
    {
        smoother.reset (steps);
        smoother.setCurrentAndTargetValue (value);
    };

    start (inMidGain, gainOf (inMidDb));
    start (inSideGain, gainOf (inSideDb));
    start (outMidGain, gainOf (outMidDb));
    start (outSideGain, gainOf (outSideDb));
    start (bypassMix, varnel::isOn (bypassOn) ? 1.0f : 0.0f);
    start (msMix, varnel::isOn (msOn) ? 1.0f : 0.0f);

    // The delayed M/S mix starts equal to the current state.
    mixDelay.fill (msMix.getTargetValue());
    msSteadySamples = varnel::DelayLine::size;
}

void VarnelProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    VARNEL_CHECK_NOT_AUDIO_THREAD();
    // Hosts prepare from their own thread; loads on the message thread wait meanwhile.
    const varnel::HostingGuard::Scoped access (hosted.guard());
    preparedRate = sampleRate;
    preparedBlockSize = juce::jmax (1, maximumExpectedSamplesPerBlock);
    allocateScratch (true);

    const auto failure = hosted.prepareAll (preparedRate, preparedBlockSize, isNonRealtime());

    if (failure.isNotEmpty())
        stopHosted (failure);

    if (hosted.totalLatency() != getLatencySamples())
        setLatencySamples (hosted.totalLatency());
}

void VarnelProcessor::releaseResources()
{
    VARNEL_CHECK_NOT_AUDIO_THREAD();
    const varnel::HostingGuard::Scoped access (hosted.guard());
    const auto failure = hosted.releaseAll();

    if (failure.isNotEmpty())
        stopHosted (failure);
}

void VarnelProcessor::updateLatency()
{
    int total = 0;

    {
        const varnel::HostingGuard::Scoped access (hosted.guard());
        total = hosted.storeLatencies();
    }

    latencyReportDue = false;

    if (total == getLatencySamples())
        return;

    // A plug-in that changes its latency every block would have the host re-plan its
    // graph every block; the timer reports the settled value later.
    const auto now = juce::Time::getMillisecondCounter();

    if (now - lastLatencyReportMs < latencyReportIntervalMs)
    {
        latencyReportDue = true;
        return;
    }

    lastLatencyReportMs = now;
    setLatencySamples (total);
}

//==============================================================================
void VarnelProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const varnel::threadChecks::AudioCallback audioThread;
    proxyBank.noteAudio();
    const juce::ScopedNoDenormals noDenormals;

    const auto numSamples = buffer.getNumSamples();

    if (numSamples == 0 || buffer.getNumChannels() < 2)
        return;

    auto* left = buffer.getWritePointer (0);
    auto* right = buffer.getWritePointer (1);

    const auto metering = meters.beginBlock();

    for (int p = 0; p < numSamples; p += preparedBlockSize)
        processChunk (left + p, right + p, juce::jmin (preparedBlockSize, numSamples - p), metering);

    if (metering)
        meters.publish();
}

void VarnelProcessor::processChunk (float* left, float* right, int k, bool metering) noexcept
{
    auto* dryL = dryBuffer.getWritePointer (0);
    auto* dryR = dryBuffer.getWritePointer (1);
    auto* mix = msRamp.data();
    auto* mixDelayed = msRampDelayed.data();
    auto* gm = rampBuffer.getWritePointer (0);
    auto* gs = rampBuffer.getWritePointer (1);
    auto* gom = rampBuffer.getWritePointer (2);
    auto* gos = rampBuffer.getWritePointer (3);
    auto* byp = rampBuffer.getWritePointer (4);

    const auto delay = hosted.totalLatency();

    // Dry path, aligned with what the host compensates. While bypass rests at 0 the
    // dry signal adds nothing, but its history is kept for when bypass moves, as far
    // back as the latency reaches: with none, nothing can read it.
    bypassMix.setTargetValue (varnel::isOn (bypassOn) ? 1.0f : 0.0f);
    const auto withDry = bypassMix.isSmoothing() || bypassMix.getTargetValue() != 0.0f;

    if (withDry)
    {
        std::copy (left, left + k, dryL);
        std::copy (right, right + k, dryR);
        dryLeft.process (dryL, k, delay);
        dryRight.process (dryR, k, delay);
    }
    else if (delay > 0)
    {
        dryLeft.write (left, k, delay);
        dryRight.write (right, k, delay);
    }
    else
    {
        dryLeft.forget();
        dryRight.forget();
    }

    msMix.setTargetValue (varnel::isOn (msOn) ? 1.0f : 0.0f);
    const auto mixFlat = ! msMix.isSmoothing();

    // Once the mix has held still for a whole ring, the ring holds only that value
    // and writing it again changes nothing.
    msSteadySamples = mixFlat ? juce::jmin (msSteadySamples + k, varnel::DelayLine::size) : 0;
    const auto rampMix = msSteadySamples < varnel::DelayLine::size;

    // With no latency the ring's next span can hold the ramp itself, saving a copy.
    auto* mixInRing = rampMix && delay == 0 ? mixDelay.nextSpan (k) : nullptr;

    if (mixInRing != nullptr)
        mix = mixInRing;

    fillRamp (msMix, mix, rampMix ? k : 1);

    if (! rampMix)
    {
        mixDelayed[0] = mix[0];
    }
    else if (delay == 0)
    {
        // The decoder follows the encoder's mix; the ring keeps it for a later latency.
        if (mixInRing != nullptr)
            mixDelay.commit (k);
        else
            mixDelay.write (mix, k);

        mixDelayed = mix;
    }
    else
    {
        std::copy (mix, mix + k, mixDelayed);
        mixDelay.process (mixDelayed, k, delay);
    }

    using varnel::matrix::Mix;
    const auto mixKind = rampMix ? Mix::ramp : (mix[0] == 1.0f ? Mix::one : Mix::held);

    inMidGain.setTargetValue (memoGain (inMidDb, gainMemo[0]));
    inSideGain.setTargetValue (memoGain (inSideDb, gainMemo[1]));
    using varnel::matrix::rampsMid;
    using varnel::matrix::rampsSide;
    const auto inRamp = (inMidGain.isSmoothing() ? rampsMid : 0) | (inSideGain.isSmoothing() ? rampsSide : 0);
    fillRamp (inMidGain, gm, (inRamp & rampsMid) != 0 ? k : 1);
    fillRamp (inSideGain, gs, (inRamp & rampsSide) != 0 ? k : 1);

    const varnel::matrix::Args args { left, right, workBuffer.getWritePointer (0), workBuffer.getWritePointer (1), mix, mixDelayed, gm, gs, gom, gos, byp, dryL, dryR, k };

    // With nothing hosted the work channels would pass straight on: encode and decode
    // in one pass. An offline render goes through the hosted set, which waits for a swap.
    // The meters read the work channels between the passes, or, while the matrix and
    // the input gains hold still, work them out from the host's channels.
    const auto encodingAtRest = inRamp == 0 && (mixKind == Mix::one || (mixKind == Mix::held && mix[0] == 0.0f));
    const auto fused = hosted.count() == 0 && ! isNonRealtime() && (! metering || encodingAtRest);

    if (fused && metering)
        meters.addEncodedInput (left, right, k, mixKind == Mix::one, gm[0], gs[0]);

    if (! fused)
    {
        varnel::matrix::encoder (mixKind, inRamp, inRamp == 0 && gm[0] == 1.0f && gs[0] == 1.0f) (args);

        if (metering)
            meters.addInput (args.work0, args.work1, k);

        hosted.run (workBuffer, k, isNonRealtime(), getPlayHead());

        if (metering)
            meters.addHosted (args.work0, args.work1, k);
    }

    const auto listen = varnel::listenFromChoice (juce::roundToInt (listenChoice->load (std::memory_order_relaxed)));
    outMidGain.setTargetValue (listen == varnel::Listen::side ? 0.0f : memoGain (outMidDb, gainMemo[2]));
    outSideGain.setTargetValue (listen == varnel::Listen::mid ? 0.0f : memoGain (outSideDb, gainMemo[3]));
    const auto rampOut = outMidGain.isSmoothing() || outSideGain.isSmoothing() || bypassMix.isSmoothing();
    fillRamp (outMidGain, gom, rampOut ? k : 1);
    fillRamp (outSideGain, gos, rampOut ? k : 1);
    fillRamp (bypassMix, byp, rampOut ? k : 1);

    if (fused)
        varnel::matrix::fused (mixKind, inRamp, rampOut, withDry) (args);
    else
        varnel::matrix::decoder (mixKind, rampOut, withDry, ! rampOut && gom[0] == 1.0f && gos[0] == 1.0f) (args);

    if (metering)
        meters.addOutput (left, right, k, mixDelayed[0] >= 0.5f);
}
