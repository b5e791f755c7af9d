// A hosted plug-in's own presets across the boundary: its programs, and its state as a
// preset file, which the framework's VST3 hosting reads and writes in the helper.
#include "remotehost/RemotePluginInstance.h"

#include "remote/Messages.h"

namespace varnel::remotehost
{
using namespace varnel::remote;

namespace
{
/** The preset file calls as the framework's hosted VST3 instances offer them. */
struct RemoteVst3Client final : juce::ExtensionsVisitor::VST3Client
{
    RemoteVst3Client (std::function<juce::MemoryBlock()> readIn, std::function<bool (const juce::MemoryBlock&)> applyIn)
        : read (std::move (readIn))
        , apply (std::move (applyIn))
    {
    }

    Steinberg::Vst::IComponent* getIComponentPtr() const noexcept override { return nullptr; }
    juce::MemoryBlock getPreset() const override { return read(); }
    bool setPreset (const juce::MemoryBlock& data) const override { return apply (data); }

    std::function<juce::MemoryBlock()> read;
    std::function<bool (const juce::MemoryBlock&)> apply;
};
} // namespace

void RemotePluginInstance::receiveRestored (const SetStateReply& reply)
{
    for (size_t p = 0; p < juce::jmin (reply.values.size(), parameters.size()); ++p)
        parameters[p]->receive (reply.values[p]);

    setLatency (reply.latency);
}

const juce::StringArray& RemotePluginInstance::programNames()
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (! programs.has_value())
    {
        programs = juce::StringArray();
        SlotRequest request;
        request.slot = slot;
        ProgramsReply reply;

        if (helper->isAlive() && helper->call (MessageType::programs, request, reply, helper->getOptions().controlTimeoutMs))
            for (const auto& n : reply.names)
                programs->add (juce::String::fromUTF8 (n.data(), (int) n.size()));
    }

    return *programs;
}

int RemotePluginInstance::getNumPrograms()
{
    // The framework counts one program for a plug-in without any.
    return juce::jmax (1, programNames().size());
}

const juce::String RemotePluginInstance::getProgramName (int program)
{
    return programNames()[program];
}

void RemotePluginInstance::setCurrentProgram (int program)
{
    if (program < 0 || program >= programNames().size())
        return;

    ProgramRequest request;
    request.slot = slot;
    request.program = program;
    SetStateReply reply;

    if (! helper->isAlive() || ! helper->call (MessageType::setProgram, request, reply, helper->getOptions().controlTimeoutMs) || ! reply.ok)
        return;

    currentProgram = program;
    receiveRestored (reply);
    // What a crash would bring back is the program's settings now.
    juce::MemoryBlock settings;
    getStateInformation (settings);
}

juce::MemoryBlock RemotePluginInstance::presetFile() const
{
    SlotRequest request;
    request.slot = slot;
    StateReply reply;

    if (! helper->isAlive() || ! helper->call (MessageType::getPreset, request, reply, helper->getOptions().controlTimeoutMs) || ! reply.ok)
        return {};

    return { reply.state.data(), reply.state.size() };
}

bool RemotePluginInstance::applyPresetFile (const juce::MemoryBlock& preset)
{
    SetStateRequest request;
    request.slot = slot;
    const auto* bytes = static_cast<const std::uint8_t*> (preset.getData());
    request.state.assign (bytes, bytes + preset.getSize());
    SetStateReply reply;

    if (! helper->isAlive() || ! helper->call (MessageType::setPreset, request, reply, helper->getOptions().controlTimeoutMs) || ! reply.ok)
        return false;

    receiveRestored (reply);
    juce::MemoryBlock settings;
    getStateInformation (settings);
    return true;
}

void RemotePluginInstance::getExtensions (juce::ExtensionsVisitor& visitor) const
{
    // Only a VST3 plug-in has preset files the framework reads.
    if (description.pluginFormatName != "VST3")
        return;

    auto* self = const_cast<RemotePluginInstance*> (this);
    const RemoteVst3Client client ([self]
                                   { return self->presetFile(); },
                                   [self] (const juce::MemoryBlock& data)
                                   { return self->applyPresetFile (data); });
    visitor.visitVST3Client (client);
}
} // namespace varnel::remotehost
