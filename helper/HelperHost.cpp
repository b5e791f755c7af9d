#include "helper/HelperHost.h"

#include "remote/Futex.h"

#include <pthread.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/utsname.h>
#include <unistd.h>

namespace varnel::helper
{
using namespace varnel::remote;

namespace
{
juce::AudioChannelSet setOf (int channels, bool discrete)
{
    if (discrete)
        return juce::AudioChannelSet::discreteChannels (channels);

    return channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
}

// The instance's layout with its main buses at these counts, other buses kept or else
// switched off, in the order to try them: many LV2 plug-ins take only discrete channels.
std::vector<juce::AudioProcessor::BusesLayout> candidateLayouts (const juce::AudioPluginInstance& instance, int inputs, int outputs)
{
    const auto current = instance.getBusesLayout();
    std::vector<juce::AudioProcessor::BusesLayout> result;

    if (current.inputBuses.isEmpty() || current.outputBuses.isEmpty())
        return result;

    for (const auto keepOthers : { true, false })
        for (const auto discrete : { false, true })
        {
            auto layout = current;
            layout.inputBuses.getReference (0) = setOf (inputs, discrete);
            layout.outputBuses.getReference (0) = setOf (outputs, discrete);

            if (! keepOthers)
            {
                for (int i = 1; i < layout.inputBuses.size(); ++i)
                    layout.inputBuses.getReference (i) = juce::AudioChannelSet::disabled();

                for (int i = 1; i < layout.outputBuses.size(); ++i)
                    layout.outputBuses.getReference (i) = juce::AudioChannelSet::disabled();
            }

            result.push_back (layout);
        }

    return result;
}

bool takesLayout (const juce::AudioPluginInstance& instance, int inputs, int outputs)
{
    for (const auto& layout : candidateLayouts (instance, inputs, outputs))
        if (instance.checkBusesLayoutSupported (layout))
            return true;

    return false;
}

// A layout the check accepts may still be refused when applied: each is tried in turn.
bool applyLayout (juce::AudioPluginInstance& instance, int inputs, int outputs)
{
    for (const auto& layout : candidateLayouts (instance, inputs, outputs))
        if (instance.checkBusesLayoutSupported (layout) && instance.setBusesLayout (layout))
            return true;

    return false;
}

ParameterInfo describe (juce::AudioProcessorParameter& p)
{
    ParameterInfo info;

    if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (&p))
        info.id = hosted->getParameterID().toStdString();
    else
        info.id = juce::String (p.getParameterIndex()).toStdString();

    info.name = p.getName ((int) maxNameBytes / 4).toStdString();
    info.label = p.getLabel().toStdString();
    info.defaultValue = juce::jlimit (0.0f, 1.0f, p.getDefaultValue());
    info.value = juce::jlimit (0.0f, 1.0f, p.getValue());
    info.numSteps = juce::jmax (0, p.getNumSteps());
    info.category = juce::jmax (0, (int) p.getCategory());
    info.flags = (p.isAutomatable() ? ParameterInfo::automatable : 0u) | (p.isMetaParameter() ? ParameterInfo::meta : 0u) | (p.isBoolean() ? ParameterInfo::boolean : 0u) | (p.isDiscrete() ? ParameterInfo::discrete : 0u) | (p.isOrientationInverted() ? ParameterInfo::orientationInverted : 0u);

    const auto strings = p.getAllValueStrings();

    for (int i = 0; i < juce::jmin (strings.size(), (int) maxValueStrings); ++i)
        info.valueStrings.push_back (strings[i].substring (0, (int) maxNameBytes / 4).toStdString());

    return info;
}

float finiteValue (float v) noexcept
{
    return std::isfinite (v) ? juce::jlimit (0.0f, 1.0f, v) : 0.0f;
}
} // namespace

bool isOpenablePluginFile (const juce::PluginDescription& description, juce::String& error)
{
    if (description.pluginFormatName != "VST3")
        return true; // an LV2 plug-in is named by its URI; the LV2 world reads its files

    juce::File file (description.fileOrIdentifier);
    struct stat info
    {
    };

    if (file.isDirectory())
    {
        utsname machine {};
        uname (&machine);
        file = file.getChildFile ("Contents").getChildFile (juce::String (machine.machine) + "-linux").getChildFile (file.getFileNameWithoutExtension() + ".so");
    }

    if (stat (file.getFullPathName().toRawUTF8(), &info) != 0)
    {
        error = "Cannot find " + file.getFullPathName();
        return false;
    }

    if (! S_ISREG (info.st_mode))
    {
        error = file.getFullPathName() + " is not a regular file";
        return false;
    }

    return true;
}

//==============================================================================
/** The host's transport as the plug-in's side wrote it with the block being processed. */
class SharedPlayHead final : public juce::AudioPlayHead
{
public:
    explicit SharedPlayHead (const Transport& t)
        : transport (t)
    {
    }

    juce::Optional<PositionInfo> getPosition() const override
    {
        const auto& t = transport;

        if ((t.flags & Transport::known) == 0)
            return {};

        PositionInfo info;
        info.setIsPlaying ((t.flags & Transport::playing) != 0);
        info.setIsRecording ((t.flags & Transport::recording) != 0);
        info.setIsLooping ((t.flags & Transport::looping) != 0);

        if ((t.flags & Transport::hasBpm) != 0)
            info.setBpm (t.bpm);

        if ((t.flags & Transport::hasSignature) != 0)
            info.setTimeSignature (TimeSignature { t.numerator, t.denominator });

        if ((t.flags & Transport::hasPpq) != 0)
            info.setPpqPosition (t.ppqPosition);

        if ((t.flags & Transport::hasBarStart) != 0)
            info.setPpqPositionOfLastBarStart (t.ppqPositionOfLastBarStart);

        if ((t.flags & Transport::hasLoop) != 0)
            info.setLoopPoints (LoopPoints { t.loopStart, t.loopEnd });

        if ((t.flags & Transport::hasSamples) != 0)
            info.setTimeInSamples (t.timeInSamples);

        if ((t.flags & Transport::hasSeconds) != 0)
            info.setTimeInSeconds (t.timeInSeconds);

        return info;
    }

private:
    const Transport& transport;
};

struct HelperHost::Slot : private juce::AudioProcessorParameter::Listener,
                          private juce::AudioProcessorListener
{
    Slot (std::unique_ptr<juce::AudioPluginInstance> created, InstanceBlock& block)
        : instance (std::move (created))
        , cell (block)
    {
        const auto& list = instance->getParameters();

        for (int i = 0; i < juce::jmin (list.size(), maxParameters); ++i)
        {
            parameters.push_back (list[i]);
            list[i]->addListener (this);
        }

        instance->addListener (this);
        instance->setPlayHead (&playHead);
        publishLatency();
    }

    ~Slot() override
    {
        instance->setPlayHead (nullptr);
        instance->removeListener (this);

        for (auto* p : parameters)
            p->removeListener (this);
    }

    // The values the plug-in's side set since the last block. As in process, a hosted
    // plug-in hears of them with its next block.
    void applyChanges() noexcept
    {
        takeChanged (cell.toHelper.changed, [this] (int p) noexcept
                     {
                         if (p < (int) parameters.size())
                             parameters[(size_t) p]->setValue (finiteValue (cell.toHelper.values[p].load (std::memory_order_relaxed))); });
    }

    void publishLatency() noexcept
    {
        cell.latencySamples.store ((std::uint32_t) juce::jlimit (0, maxLatencySamples, instance->getLatencySamples()), std::memory_order_release);
        cell.helperChanges.fetch_add (1, std::memory_order_release);
    }

    // Changes the hosted plug-in makes, from any of its threads.
    void parameterValueChanged (int index, float value) override
    {
        if (index < 0 || index >= (int) parameters.size())
            return;

        cell.fromHelper.values[index].store (finiteValue (value), std::memory_order_relaxed);
        markChanged (cell.fromHelper.changed, index);
        cell.helperChanges.fetch_add (1, std::memory_order_release);
    }

    void parameterGestureChanged (int index, bool starting) override
    {
        if (index < 0 || index >= (int) parameters.size())
            return;

        markChanged (starting ? cell.fromHelper.gestureBegun : cell.fromHelper.gestureEnded, index);
        cell.helperChanges.fetch_add (1, std::memory_order_release);
    }

    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}

    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
    {
        if (details.latencyChanged)
            publishLatency();
    }

    std::unique_ptr<juce::AudioPluginInstance> instance;
    InstanceBlock& cell;
    SharedPlayHead playHead { cell.transport };
    std::vector<juce::AudioProcessorParameter*> parameters;

    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
    int inputs = 0, outputs = 0, maxBlock = 0;
    bool prepared = false;
};

//==============================================================================
HelperHost::HelperHost (int socketFd, SharedMapping m)
    : channel (socketFd)
    , mapping (std::move (m))
    , shared (*static_cast<SharedState*> (mapping.data()))
{
}

HelperHost::~HelperHost()
{
    stopping = true;
    shared.doorbell.fetch_add (1);
    futexWake (shared.doorbell);

    if (audio.joinable())
        audio.join();

    for (int i = 0; i < maxInstances; ++i)
        stopProcessing (i);

    for (auto& s : slots)
        s.reset();

    // The reader is blocked in a read: the shutdown ends it.
    channel.shutdown();

    if (reader.joinable())
        reader.join();
}

bool HelperHost::start()
{
    if (shared.magic.load() != layoutMagic || shared.version.load() != layoutVersion)
        return false;

    Hello hello;
    hello.pid = (std::int32_t) getpid();

    if (channel.send (encode (MessageType::hello, 0, hello), monotonicNanos() + 5'000'000'000) != ChannelResult::ok)
        return false;

    audio = std::thread ([this]
                         { audioLoop(); });
    reader = std::thread ([this]
                          { readLoop(); });
    return true;
}

void HelperHost::run()
{
    juce::MessageManager::getInstance()->runDispatchLoop();
}

void HelperHost::readLoop()
{
    for (;;)
    {
        std::vector<std::uint8_t> frame;

        if (channel.receive (frame, -1) != ChannelResult::ok)
        {
            if (stopping.load())
                return;

            // The plug-in's side is gone: nobody is left to answer, and a hosted plug-in
            // may be stuck, so leave at once.
            std::_Exit (0);
        }

        juce::MessageManager::callAsync ([this, frame = std::move (frame)]
                                         { handle (frame); });
    }
}

template <typename Body>
void HelperHost::reply (std::uint32_t sequence, const Body& body)
{
    if (channel.send (encode (MessageType::reply, sequence, body), monotonicNanos() + 10'000'000'000) != ChannelResult::ok)
        std::_Exit (0);
}

void HelperHost::handle (const std::vector<std::uint8_t>& frame)
{
    Reader r (frame.data(), frame.size());
    const auto envelope = readEnvelope (r);

    // The plug-in's side never writes a malformed call; if one comes, stop.
    const auto refuse = []
    { std::_Exit (3); };

    if (! r.ok() || ! isRequest (envelope.type))
        refuse();

    const auto type = (MessageType) envelope.type;
    const auto sequence = envelope.sequence;

    const auto withSlot = [&] (auto&& fn)
    {
        SlotRequest request;

        if (! decodeBody (r, request))
            refuse();

        reply (sequence, fn (request.slot));
    };

    switch (type)
    {
        case MessageType::load:
        {
            LoadRequest request;

            if (! decodeBody (r, request))
                refuse();

            reply (sequence, load (request));
            break;
        }
        case MessageType::prepare:
        {
            PrepareRequest request;

            if (! decodeBody (r, request))
                refuse();

            reply (sequence, prepare (request));
            break;
        }
        case MessageType::release:
            withSlot ([this] (int slot)
                      { return release (slot); });
            break;
        case MessageType::unload:
            withSlot ([this] (int slot)
                      { return unload (slot); });
            break;
        case MessageType::getState:
            withSlot ([this] (int slot)
                      { return getState (slot); });
            break;
        case MessageType::setState:
        {
            SetStateRequest request;

            if (! decodeBody (r, request))
                refuse();

            reply (sequence, setState (request));
            break;
        }
        case MessageType::parameters:
            withSlot ([this] (int slot)
                      { return parameters (slot); });
            break;
        case MessageType::valueText:
        {
            ValueTextRequest request;

            if (! decodeBody (r, request))
                refuse();

            reply (sequence, valueText (request));
            break;
        }
        case MessageType::valueForText:
        {
            ValueForTextRequest request;

            if (! decodeBody (r, request))
                refuse();

            reply (sequence, valueForText (request));
            break;
        }
        case MessageType::scheduling:
        {
            SchedulingRequest request;

            if (! decodeBody (r, request))
                refuse();

            reply (sequence, scheduling (request));
            break;
        }
        case MessageType::openEditor:
        {
            OpenEditorRequest request;

            if (! decodeBody (r, request))
                refuse();

            reply (sequence, EditorReply {}); // hosted interfaces stay in the plug-in's process for now
            break;
        }
        case MessageType::closeEditor:
            withSlot ([] (int)
                      { return Ack { true, {} }; });
            break;
        case MessageType::quit:
        {
            Empty none;

            if (! decodeBody (r, none))
                refuse();

            reply (sequence, Ack { true, {} });
            juce::MessageManager::getInstance()->stopDispatchLoop();
            break;
        }
        case MessageType::hello:
        case MessageType::reply:
            refuse();
            break;
    }
}

juce::AudioPluginFormat* HelperHost::formatNamed (const juce::String& name)
{
    if (name == "VST3")
    {
        if (vst3 == nullptr)
            vst3 = std::make_unique<juce::VST3PluginFormat>();

        return vst3.get();
    }

#if JUCE_PLUGINHOST_LV2
    if (name == "LV2")
    {
        if (lv2 == nullptr)
            lv2 = std::make_unique<juce::LV2PluginFormat>();

        return lv2.get();
    }
#endif

    return nullptr;
}

LoadReply HelperHost::load (const LoadRequest& request)
{
    LoadReply result;

    if (slots[(size_t) request.slot] != nullptr)
    {
        result.error = "the slot is in use";
        return result;
    }

    juce::PluginDescription description;
    const auto xml = juce::parseXML (juce::String::fromUTF8 (request.description.data(), (int) request.description.size()));

    if (xml == nullptr || ! description.loadFromXml (*xml))
    {
        result.error = "the plug-in's description cannot be read";
        return result;
    }

    auto* format = formatNamed (description.pluginFormatName);

    if (format == nullptr)
    {
        result.error = ("no " + description.pluginFormatName + " hosting here").toStdString();
        return result;
    }

    juce::String error;

    if (! isOpenablePluginFile (description, error))
    {
        result.error = error.toStdString();
        return result;
    }

    std::unique_ptr<juce::AudioPluginInstance> instance;

    try
    {
        instance = format->createInstanceFromDescription (description, request.sampleRate, request.blockSize, error);
    }
    catch (...)
    {
        error = description.name + " failed to start";
    }

    if (instance == nullptr)
    {
        result.error = (error.isNotEmpty() ? error : description.name + " failed to start").toStdString();
        return result;
    }

    auto& cell = shared.instances[request.slot];
    auto slot = std::make_unique<Slot> (std::move (instance), cell);
    auto& hosted = *slot->instance;

    auto& info = result.info;
    info.name = hosted.getName().toStdString();

    for (const auto& [inputs, outputs] : { std::pair { 1, 1 }, std::pair { 1, 2 }, std::pair { 2, 1 }, std::pair { 2, 2 } })
        if (takesLayout (hosted, inputs, outputs))
            info.supportedLayouts |= layoutBit (inputs, outputs);

    info.mainInputs = juce::jlimit (0, maxChannels, hosted.getMainBusNumInputChannels());
    info.mainOutputs = juce::jlimit (0, maxChannels, hosted.getMainBusNumOutputChannels());
    info.latency = juce::jlimit (0, maxLatencySamples, hosted.getLatencySamples());
    info.tailSeconds = juce::jlimit (0.0, 1.0e7, hosted.getTailLengthSeconds());
    info.acceptsMidi = hosted.acceptsMidi();
    info.producesMidi = hosted.producesMidi();
    info.hasEditor = hosted.hasEditor();

    for (auto* p : slot->parameters)
    {
        if (p == hosted.getBypassParameter())
            info.bypassIndex = (int) info.parameters.size();

        info.parameters.push_back (describe (*p));
        cell.toHelper.values[info.parameters.size() - 1].store (info.parameters.back().value);
    }

    cell.tailSeconds.store (info.tailSeconds);
    slots[(size_t) request.slot] = std::move (slot);
    result.ok = true;
    return result;
}

void HelperHost::stopProcessing (int index) noexcept
{
    live[(size_t) index].store (nullptr, std::memory_order_seq_cst);

    while (inside[(size_t) index].load (std::memory_order_seq_cst))
        std::this_thread::yield();
}

PrepareReply HelperHost::prepare (const PrepareRequest& request)
{
    PrepareReply result;
    auto* slot = slots[(size_t) request.slot].get();

    if (slot == nullptr)
    {
        result.error = "nothing is loaded";
        return result;
    }

    stopProcessing (request.slot);
    auto& instance = *slot->instance;

    if (request.inputs > 0 && request.outputs > 0)
    {
        if (! applyLayout (instance, request.inputs, request.outputs))
        {
            result.error = "the plug-in does not take " + std::to_string (request.inputs) + " in, " + std::to_string (request.outputs) + " out";
            return result;
        }
    }

    // A prepare again is a stop and a start: some hosts skip a prepare of an active
    // instance that changes nothing.
    if (slot->prepared)
        instance.releaseResources();

    slot->prepared = true;
    instance.setNonRealtime (request.nonRealtime);
    instance.setProcessingPrecision (juce::AudioProcessor::singlePrecision);
    instance.setRateAndBufferSizeDetails (request.sampleRate, request.maxBlock);
    instance.prepareToPlay (request.sampleRate, request.maxBlock);

    const auto channels = juce::jmax (maxChannels, instance.getTotalNumInputChannels(), instance.getTotalNumOutputChannels());
    slot->buffer.setSize (channels, request.maxBlock);
    slot->maxBlock = request.maxBlock;
    slot->midi.ensureSize (4096);
    slot->inputs = juce::jmin (request.inputs, instance.getMainBusNumInputChannels());
    slot->outputs = juce::jmin (request.outputs, instance.getMainBusNumOutputChannels());
    slot->publishLatency();
    slot->cell.tailSeconds.store (juce::jlimit (0.0, 1.0e7, instance.getTailLengthSeconds()));

    result.ok = true;
    result.latency = (std::int32_t) slot->cell.latencySamples.load();
    result.tailSeconds = slot->cell.tailSeconds.load();
    live[(size_t) request.slot].store (slot, std::memory_order_seq_cst);
    return result;
}

Ack HelperHost::release (int index)
{
    if (auto* slot = slots[(size_t) index].get())
    {
        stopProcessing (index);
        slot->instance->releaseResources();
        slot->prepared = false;
    }

    return { true, {} };
}

Ack HelperHost::unload (int index)
{
    stopProcessing (index);
    slots[(size_t) index].reset();
    return { true, {} };
}

StateReply HelperHost::getState (int index)
{
    StateReply result;

    if (auto* slot = slots[(size_t) index].get())
    {
        juce::MemoryBlock block;
        slot->instance->getStateInformation (block);

        if (block.getSize() <= maxStateBytes)
        {
            const auto* bytes = static_cast<const std::uint8_t*> (block.getData());
            result.state.assign (bytes, bytes + block.getSize());
            result.ok = true;
        }
    }

    return result;
}

SetStateReply HelperHost::setState (const SetStateRequest& request)
{
    SetStateReply result;

    if (auto* slot = slots[(size_t) request.slot].get())
    {
        slot->instance->setStateInformation (request.state.data(), (int) request.state.size());

        for (auto* p : slot->parameters)
            result.values.push_back (finiteValue (p->getValue()));

        slot->publishLatency();
        result.latency = (std::int32_t) slot->cell.latencySamples.load();
        result.ok = true;
    }

    return result;
}

ParametersReply HelperHost::parameters (int index)
{
    ParametersReply result;

    if (auto* slot = slots[(size_t) index].get())
        for (auto* p : slot->parameters)
            result.parameters.push_back (describe (*p));

    return result;
}

TextReply HelperHost::valueText (const ValueTextRequest& request)
{
    TextReply result;

    if (auto* slot = slots[(size_t) request.slot].get())
        if (request.index < (int) slot->parameters.size())
            result.text = slot->parameters[(size_t) request.index]->getText (request.value, 1024).substring (0, 1024).toStdString();

    return result;
}

ValueReply HelperHost::valueForText (const ValueForTextRequest& request)
{
    ValueReply result;

    if (auto* slot = slots[(size_t) request.slot].get())
        if (request.index < (int) slot->parameters.size())
            result.value = finiteValue (slot->parameters[(size_t) request.index]->getValueForText (juce::String::fromUTF8 (request.text.data(), (int) request.text.size())));

    return result;
}

Ack HelperHost::scheduling (const SchedulingRequest& request)
{
    sched_param param {};
    param.sched_priority = request.priority;
    const auto error = pthread_setschedparam (audio.native_handle(), request.policy, &param);

    if (error != 0)
        return { false, std::strerror (error) };

    return { true, {} };
}

//==============================================================================
void HelperHost::audioLoop() noexcept
{
    shared.audioThreadId.store ((std::uint32_t) syscall (SYS_gettid), std::memory_order_release);

    for (;;)
    {
        const auto bell = shared.doorbell.load (std::memory_order_acquire);

        for (int i = 0; i < maxInstances; ++i)
        {
            auto& cell = shared.instances[i];
            const auto request = cell.request.load (std::memory_order_acquire);

            if (request == cell.done.load (std::memory_order_relaxed))
                continue;

            processSlot (i);
            cell.done.store (request, std::memory_order_release);
            futexWake (cell.done);
        }

        if (stopping.load (std::memory_order_relaxed))
            return;

        // Returns at once if a request came since the doorbell was read.
        futexWaitUntil (shared.doorbell, bell, -1);
    }
}

void HelperHost::processSlot (int index) noexcept
{
    // The message thread clears `live` and waits for `inside` to fall before it changes
    // the instance; this side raises `inside` before it looks at `live`.
    inside[(size_t) index].store (true, std::memory_order_seq_cst);

    // Without a prepared instance the input goes back as it came.
    if (auto* slot = live[(size_t) index].load (std::memory_order_seq_cst))
    {
        auto& cell = slot->cell;
        const auto numSamples = (int) juce::jmin (cell.numSamples.load (std::memory_order_relaxed), (std::uint32_t) slot->maxBlock);

        slot->applyChanges();

        auto& buffer = slot->buffer;
        buffer.setSize (buffer.getNumChannels(), numSamples, false, false, true);

        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        {
            if (ch < slot->inputs)
                buffer.copyFrom (ch, 0, cell.audio[ch], numSamples);
            else
                buffer.clear (ch, 0, numSamples);
        }

        slot->midi.clear();
        slot->instance->processBlock (buffer, slot->midi);

        for (int ch = 0; ch < slot->outputs; ++ch)
            std::memcpy (cell.audio[ch], buffer.getReadPointer (ch), sizeof (float) * (size_t) numSamples);
    }

    inside[(size_t) index].store (false, std::memory_order_seq_cst);
}
} // namespace varnel::helper
