#include "HostingState.h"

#include "processor/SavedSetup.h"

namespace varnel::render
{
namespace
{
constexpr const char* kVst3StateTag = "VST3PluginState";
constexpr const char* kComponentTag = "IComponent";

juce::MemoryBlock toBinary (const juce::XmlElement& xml)
{
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (xml, block);
    return block;
}

std::unique_ptr<juce::XmlElement> fromBinary (const juce::MemoryBlock& block)
{
    return juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
}
} // namespace

juce::MemoryBlock makeHostingState (const juce::PluginDescription& plugin, Mode mode, const juce::MemoryBlock& state0,
                                    const juce::MemoryBlock& state1)
{
    SavedSetup setup;
    setup.mode = mode;
    setup.plugin = plugin;
    setup.states = { state0, state1 };
    return toBinary (*setup.toXml());
}

juce::MemoryBlock wrapForVst3Host (const juce::MemoryBlock& componentState)
{
    juce::XmlElement state (kVst3StateTag);
    state.createNewChildElement (kComponentTag)->addTextElement (componentState.toBase64Encoding());
    return toBinary (state);
}

std::optional<juce::MemoryBlock> componentStateIn (const juce::MemoryBlock& hostState)
{
    const auto xml = fromBinary (hostState);

    if (xml == nullptr || ! xml->hasTagName (kVst3StateTag))
        return std::nullopt;

    auto* component = xml->getChildByName (kComponentTag);
    juce::MemoryBlock block;

    if (component == nullptr || ! block.fromBase64Encoding (component->getAllSubText()))
        return std::nullopt;

    return block;
}

std::unique_ptr<juce::XmlElement> readVarnelState (const juce::MemoryBlock& block)
{
    auto xml = fromBinary (block);
    return xml != nullptr && xml->getTagName() == "VARNEL" ? std::move (xml) : nullptr;
}

juce::MemoryBlock hostedStateIn (const juce::XmlElement& varnel, int slot)
{
    const auto setup = SavedSetup::fromXml (varnel, SavedSetup::parameterTreeType);
    return setup.has_value() && (slot == 0 || slot == 1) ? setup->states[(size_t) slot] : juce::MemoryBlock();
}

} // namespace varnel::render
