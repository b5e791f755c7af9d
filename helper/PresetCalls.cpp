/*
 * Answers requests about a hosted instance's programs and its state as a preset file. Calls that
 * change the instance go on to collect its parameter values and latency, so the caller can catch
 * up from one reply. Preset files pass through a visitor that the instance calls back. A null
 * slot, or a request that cannot be met, gives a default reply.
 */
#include "helper/PresetCalls.h"

namespace varnel::helper::presets
{
using namespace varnel::remote;

namespace
{
/** What a restore answers: every parameter's value and the latency it left. */
SetStateReply valuesAfter (HostedSlot& slot)
{
    SetStateReply result;

    for (auto* p : slot.parameters)
        result.values.push_back (finiteValue (p->getValue()));

    // Comes before the load below, so that the reply is read from the cell after this update.
    slot.publishLatency();
    result.latency = (std::int32_t) slot.cell.latencySamples.load();
    result.ok = true;
    return result;
}

/** The framework's VST3 hosting reads and writes preset files; other formats give none. */
struct PresetFile : juce::ExtensionsVisitor
{
    // Chooses the direction: set, the visit applies this block; null, it reads the preset. It is
    // not owned and must outlive the getExtensions call.
    const juce::MemoryBlock* toApply = nullptr;
    juce::MemoryBlock read;
    bool applied = false;

    void visitVST3Client (const VST3Client& client) override
    {
        if (toApply != nullptr)
            applied = client.setPreset (*toApply);
        else
            read = client.getPreset();
    }
};
} // namespace

ProgramsReply programsOf (HostedSlot* slot)
{
    ProgramsReply result;

    if (slot == nullptr)
        return result;

    const auto count = juce::jmin ((int) maxPrograms, slot->instance->getNumPrograms());

    // The limit of 256 counts characters, so a name with accents can take more bytes than that in
    // UTF-8.
    for (int i = 0; i < count; ++i)
        result.names.push_back (slot->instance->getProgramName (i).substring (0, 256).toStdString());

    return result;
}

SetStateReply chooseProgram (HostedSlot* slot, int program)
{
    // Indices start at 0: with 8 programs, 7 is the last one accepted and 8 gives the default
    // reply.
    if (slot == nullptr || program >= slot->instance->getNumPrograms())
        return {};

    slot->instance->setCurrentProgram (program);
    return valuesAfter (*slot);
}

StateReply presetOf (HostedSlot* slot)
{
    StateReply result;

    if (slot == nullptr)
        return result;

    PresetFile file;
    // The visit happens within this call. An instance of another format leaves the block empty,
    // and the reply then stays not ok.
    slot->instance->getExtensions (file);

    // A preset over the limit is dropped whole rather than cut, leaving the reply empty and not
    // ok.
    if (file.read.getSize() <= maxStateBytes)
    {
        const auto* bytes = static_cast<const std::uint8_t*> (file.read.getData());
        result.state.assign (bytes, bytes + file.read.getSize());
        result.ok = ! result.state.empty();
    }

    return result;
}

SetStateReply applyPreset (HostedSlot* slot, const std::vector<std::uint8_t>& preset)
{
    if (slot == nullptr)
        return {};

    const juce::MemoryBlock data (preset.data(), preset.size());
    PresetFile file;
    file.toApply = &data;
    slot->instance->getExtensions (file);
    // Values are collected only when the plug-in took the preset.
    return file.applied ? valuesAfter (*slot) : SetStateReply {};
}
} // namespace varnel::helper::presets
