/*
 * Carries out the control requests for the hosted instances, one per slot number. Load creates an
 * instance and fills its shared cell, prepare sets layout and buffers and then hands the slot to
 * the audio thread, and release or unload takes it back. An instance is reconfigured or destroyed
 * only after stopServing has returned. State, text, preset and editor calls work on the loaded
 * slot and find a null pointer when it is empty.
 */
#include "helper/ControlCalls.h"

#include "helper/BusLayouts.h"
#include "helper/EditorWindow.h"
#include "helper/PresetCalls.h"
#include "helper/XErrors.h"

namespace varnel::helper
{
using namespace varnel::remote;

ControlCalls::ControlCalls (SharedState& s, AudioThread& a)
    : shared (s)
    , audio (a)
{
}

// The audio thread object must outlive this one, since unloading still calls stopServing on it.
ControlCalls::~ControlCalls()
{
    unloadAll();
}

// The order matters: the audio thread lets go first, then the editors go, because a plug-in's
// editor must be deleted before its processor.
void ControlCalls::unloadAll()
{
    for (int i = 0; i < maxInstances; ++i)
        audio.stopServing (i);

    for (auto& e : editors)
        e.reset();

    for (auto& s : slots)
        s.reset();
}

LoadReply ControlCalls::load (const LoadRequest& request)
{
    LoadReply result;

    // A loaded slot is not replaced; it has to be unloaded first.
    if (slots[(size_t) request.slot] != nullptr)
    {
        result.error = "the slot is in use";
        return result;
    }

    auto instance = formats.create (request, result.error);

    if (instance == nullptr)
        return result;

    auto& cell = shared.instances[request.slot];
    auto slot = std::make_unique<HostedSlot> (std::move (instance), cell);
    result.info = describeInstance (*slot);

    // The cell belongs to the slot number, not to the instance, so its values are set to those the
    // new plug-in reports.
    for (size_t p = 0; p < result.info.parameters.size(); ++p)
        cell.toHelper.values[p].store (result.info.parameters[p].value);

    cell.tailSeconds.store (result.info.tailSeconds);
    // Loading does not start audio: until prepare serves the slot, its input goes back unchanged.
    slots[(size_t) request.slot] = std::move (slot);
    result.ok = true;
    return result;
}

PrepareReply ControlCalls::prepare (const PrepareRequest& request)
{
    PrepareReply result;
    auto* slot = slots[(size_t) request.slot].get();

    if (slot == nullptr)
    {
        result.error = "nothing is loaded";
        return result;
    }

    // Layout and buffers may not change under a running block. If the layout is then refused, the
    // slot stays unserved until a later prepare succeeds.
    audio.stopServing (request.slot);

    // A zero count leaves the bus layout as it is: 0 in, 2 out skips applyLayout, and slot.inputs
    // becomes 0, so the plug-in is fed silence.
    if (request.inputs > 0 && request.outputs > 0 && ! applyLayout (*slot->instance, request.inputs, request.outputs))
    {
        result.error = "the plug-in does not take " + std::to_string (request.inputs) + " in, " + std::to_string (request.outputs) + " out";
        return result;
    }

    prepareInstance (*slot, request);
    result.ok = true;
    result.latency = (std::int32_t) slot->cell.latencySamples.load();
    result.tailSeconds = slot->cell.tailSeconds.load();
    // Last, because from here on the audio thread may use the buffer and channel counts set above.
    audio.serve (request.slot, *slot);
    return result;
}

// The caller must have stopped serving the slot, as the buffer is resized here.
void ControlCalls::prepareInstance (HostedSlot& slot, const PrepareRequest& request)
{
    auto& instance = *slot.instance;

    // A prepare again is a stop and a start: some hosts skip a prepare of an active
    // instance that changes nothing.
    if (slot.prepared)
        instance.releaseResources();

    slot.prepared = true;
    instance.setNonRealtime (request.nonRealtime);
    // The shared cell holds float samples, and processBlock copies them straight into a float
    // buffer.
    instance.setProcessingPrecision (juce::AudioProcessor::singlePrecision);
    // JUCE's prepareToPlay does not itself update what getSampleRate and getBlockSize return, so
    // this comes first.
    instance.setRateAndBufferSizeDetails (request.sampleRate, request.maxBlock);
    instance.prepareToPlay (request.sampleRate, request.maxBlock);

    // JUCE passes inputs and outputs of all buses in one buffer, so the larger total counts: a
    // stereo main plus a stereo side-chain in, stereo out, needs at least 4 channels.
    const auto channels = juce::jmax (maxChannels, instance.getTotalNumInputChannels(), instance.getTotalNumOutputChannels());
    slot.buffer.setSize (channels, request.maxBlock);
    slot.maxBlock = request.maxBlock;
    // Room is reserved here so that adding events during a block need not allocate until it is
    // used up.
    slot.midi.ensureSize (4096);
    // Limited to what the main bus has: 2 requested on a mono bus gives 1, and only channel 0 is
    // copied.
    slot.inputs = juce::jmin (request.inputs, instance.getMainBusNumInputChannels());
    slot.outputs = juce::jmin (request.outputs, instance.getMainBusNumOutputChannels());
    slot.publishLatency();
    // A plug-in may report an endless tail as infinity; the limit turns that into a finite 1.0e7
    // seconds.
    slot.cell.tailSeconds.store (juce::jlimit (0.0, 1.0e7, instance.getTailLengthSeconds()));
}

// The instance stays loaded but needs a new prepare. Clearing prepared keeps that prepare from
// releasing its resources a second time.
Ack ControlCalls::release (int index)
{
    if (auto* slot = slots[(size_t) index].get())
    {
        audio.stopServing (index);
        slot->instance->releaseResources();
        slot->prepared = false;
    }

    return { true, {} };
}

// Also acknowledges an empty slot, where both resets do nothing.
Ack ControlCalls::unload (int index)
{
    audio.stopServing (index);
    editors[(size_t) index].reset();
    slots[(size_t) index].reset();
    return { true, {} };
}

StateReply ControlCalls::getState (int index)
{
    StateReply result;

    if (auto* slot = slots[(size_t) index].get())
    {
        // Values the host set since the last block are the plug-in's, as in the host's process.
        slot->applyChanges();
        juce::MemoryBlock block;
        slot->instance->getStateInformation (block);

        // A state above the limit is left out of the reply entirely rather than cut short.
        if (block.getSize() <= maxStateBytes)
        {
            const auto* bytes = static_cast<const std::uint8_t*> (block.getData());
            result.state.assign (bytes, bytes + block.getSize());
            result.ok = true;
        }
    }

    return result;
}

SetStateReply ControlCalls::setState (const SetStateRequest& request)
{
    SetStateReply result;

    if (auto* slot = slots[(size_t) request.slot].get())
    {
        // Values set before the restore must not land on it with the next block.
        slot->applyChanges();
        slot->instance->setStateInformation (request.state.data(), (int) request.state.size());

        // A restore can move any parameter, so the reply carries all the values, in the order of
        // slot->parameters.
        for (auto* p : slot->parameters)
            result.values.push_back (finiteValue (p->getValue()));

        slot->publishLatency();
        result.latency = (std::int32_t) slot->cell.latencySamples.load();
        result.ok = true;
    }

    return result;
}

ParametersReply ControlCalls::parameters (int index)
{
    ParametersReply result;

    if (auto* slot = slots[(size_t) index].get())
        for (auto* p : slot->parameters)
            result.parameters.push_back (describeParameter (*p));

    return result;
}

TextReply ControlCalls::valueText (const ValueTextRequest& request)
{
    TextReply result;

    // The length is cut again after getText, since a plug-in may ignore the maximum it is given.
    // The limit counts characters, so the UTF-8 text can be longer in bytes.
    if (auto* slot = slots[(size_t) request.slot].get())
        if (request.index < (int) slot->parameters.size())
            result.text = slot->parameters[(size_t) request.index]->getText (request.value, 1024).substring (0, 1024).toStdString();

    return result;
}

ValueReply ControlCalls::valueForText (const ValueForTextRequest& request)
{
    ValueReply result;

    if (auto* slot = slots[(size_t) request.slot].get())
        if (request.index < (int) slot->parameters.size())
            result.value = finiteValue (slot->parameters[(size_t) request.index]->getValueForText (juce::String::fromUTF8 (request.text.data(), (int) request.text.size())));

    return result;
}

Ack ControlCalls::scheduling (const SchedulingRequest& request)
{
    const auto error = audio.setScheduling (request.policy, request.priority);
    // The error text decides the result: empty means the scheduling was set.
    return { error.empty(), error };
}

EditorReply ControlCalls::openEditor (const OpenEditorRequest& request)
{
    EditorReply result;
    auto* slot = slots[(size_t) request.slot].get();
    // A reference, so that the new window is stored in the array and stays open after the call.
    auto& window = editors[(size_t) request.slot];

    if (slot == nullptr)
        return result;

    // One interface per instance: a second open replaces the first.
    window.reset();
    window = EditorWindow::open (*slot->instance, request.parent);
    keepXErrorsHarmless();

    if (window == nullptr)
        return result;

    result.ok = true;
    result.window = window->getWindowId();
    // Keeps the reported size between 1 and 32768: a width of 0 is sent as 1.
    result.width = juce::jlimit (1, 1 << 15, window->getWidth());
    result.height = juce::jlimit (1, 1 << 15, window->getHeight());
    return result;
}

Ack ControlCalls::closeEditor (int index)
{
    editors[(size_t) index].reset();
    keepXErrorsHarmless();
    return { true, {} };
}
// The hosted plug-in's own presets: in a file of their own.
ProgramsReply ControlCalls::programs (int slot)
{
    // An empty slot is passed on as a null pointer, here and in the three calls below.
    return presets::programsOf (slots[(size_t) slot].get());
}
SetStateReply ControlCalls::setProgram (const ProgramRequest& r)
{
    return presets::chooseProgram (slots[(size_t) r.slot].get(), r.program);
}
StateReply ControlCalls::getPreset (int slot)
{
    return presets::presetOf (slots[(size_t) slot].get());
}
SetStateReply ControlCalls::setPreset (const SetStateRequest& r)
{
    return presets::applyPreset (slots[(size_t) r.slot].get(), r.state);
}
} // namespace varnel::helper
