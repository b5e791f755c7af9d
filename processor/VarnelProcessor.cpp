/*
 * Joins the host's calls to the live set of hosted instances and to the audio path. The
 * constructor registers the formats, starts a timer and ends with the start-up load. Prepare and
 * release hold the hosting guard while they call the instances, and a failure they get back as
 * text goes to stopHosted. processBlock takes no guard: it runs the path in place, in pieces no
 * longer than the prepared block size.
 */
#include "VarnelProcessor.h"
#include "threads/ThreadChecks.h"

#include "NoDenormals.h"
#include "SharedLv2Format.h"
#include "SavedSetup.h"

namespace varnel
{
namespace
{
// Apart, so that the common block of one chunk keeps its registers.
[[gnu::noinline]] void processInChunks (AudioPath& path, float* left, float* right, int numSamples, int chunk,
                                        bool metering) noexcept
{
    // The last piece is the remainder: 1200 samples with a chunk of 512 run as 512, 512 and 176. A
    // chunk of 0 would never advance, so callers must pass at least 1.
    for (int p = 0; p < numSamples; p += chunk)
        path.process (left + p, right + p, juce::jmin (chunk, numSamples - p), metering);
}
} // namespace

//==============================================================================
juce::AudioProcessor::BusesProperties VarnelProcessor::makeBuses()
{
    return BusesProperties()
        .withInput ("Input", juce::AudioChannelSet::stereo(), true)
        .withOutput ("Output", juce::AudioChannelSet::stereo(), true);
}

VarnelProcessor::VarnelProcessor (varnel::StartupHooks hooks, varnel::MillisecondClock clock)
    : juce::AudioProcessor (makeBuses())
    , startupHooks (std::move (hooks))
    , parameters (*this, nullptr, varnel::SavedSetup::parameterTreeType, varnel::createLayout())
    , proxyBank (*this, clock)
    , settlingClock (clock)
    , latencyReport (std::move (clock))
{
    using namespace varnel;
    msOn = parameters.getRawParameterValue (ids::ms);
    parameters.addParameterListener (ids::ms, this);
    bypassParam = parameters.getParameter (ids::bypass);
    ownProcess = startupHooks.ownProcess.value_or (SavedSetup::ownProcessByDefault);

    // Hosts may send blocks before preparing; those still run the matrix. The delay
    // rings wait for prepareToPlay: zeroing them here would make every instance slow
    // to construct, and until then nothing has a latency to align.
    audioPath.prepare (preparedRate, preparedBlockSize, false);

#if JUCE_PLUGINHOST_AU && JUCE_MAC
    formatManager.addFormat (new juce::AudioUnitPluginFormat());
#elif JUCE_PLUGINHOST_LV2
    // Goes in before VST3: describeStartupPlugin takes the name of format 0 for anything that is
    // not a bundle.
    formatManager.addFormat (new varnel::SharedLv2Format());
#endif
    formatManager.addFormat (new juce::VST3PluginFormat());

    startTimer (100);
    // Last, because the load can run to its end inside this call and uses the formats and the
    // prepared sizes set above.
    loadBenchPlugin();
}

VarnelProcessor::~VarnelProcessor()
{
    // Timer, listener and async update go first, so that none of them calls into members that are
    // being taken down.
    stopTimer();
    parameters.removeParameterListener (varnel::ids::ms, this);
    cancelPendingUpdate();
    // A start-up load still queued on the message thread holds a weak reference; cleared here, it
    // finds null and does nothing.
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
    // The text is written from the host's preparing thread too, through stopHosted, so readers get
    // a copy made under the lock.
    const juce::SpinLock::ScopedLockType sl (statusLock);
    return statusText;
}

void VarnelProcessor::setStatusText (const juce::String& text)
{
    const juce::SpinLock::ScopedLockType sl (statusLock);
    statusText = text;
}

//==============================================================================
void VarnelProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    VARNEL_CHECK_NOT_AUDIO_THREAD();
    // Hosts prepare from their own thread; loads on the message thread wait meanwhile.
    const varnel::HostingGuard::Scoped access (hosted.guard());
    // Stored for later loads as well: the loader reads both through currentPreparation.
    preparedRate = sampleRate;
    // At least 1, even when a host states 0, as processInChunks steps by this size.
    preparedBlockSize = juce::jmax (1, maximumExpectedSamplesPerBlock);
    audioPath.prepare (preparedRate, preparedBlockSize, true);
    hosted.prepareAlignment();

    const auto failure = hosted.prepareAll (preparedRate, preparedBlockSize, isNonRealtime());

    if (failure.isNotEmpty())
        stopHosted (failure);

    // Told to the host at once, without asking latencyReport as updateLatency does.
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
        // The guard is let go before setLatencySamples, which calls the host's listeners.
        const varnel::HostingGuard::Scoped access (hosted.guard());
        total = hosted.storeLatencies();
    }

    if (latencyReport.shouldReport (total, getLatencySamples()))
        setLatencySamples (total);
}

//==============================================================================
void VarnelProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const varnel::threadChecks::AudioCallback audioThread;
    // Ahead of the early return, so a block without samples is noted as well.
    proxyBank.noteAudio();
    const varnel::NoDenormals noDenormals;

    const auto numSamples = buffer.getNumSamples();

    if (numSamples == 0 || buffer.getNumChannels() < 2)
        return;

    auto* left = buffer.getWritePointer (0);
    auto* right = buffer.getWritePointer (1);

    // Asked once per host block, so that all its chunks and the publishing below go by the same
    // answer.
    const auto metering = meters.beginBlock();

    // Hosts mostly send what they prepared for, or less.
    if (numSamples <= preparedBlockSize)
        audioPath.process (left, right, numSamples, metering);
    else
        processInChunks (audioPath, left, right, numSamples, preparedBlockSize, metering);

    if (metering)
        meters.publish();
}
} // namespace varnel
