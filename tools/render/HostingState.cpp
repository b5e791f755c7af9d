#include "HostingState.h"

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

juce::MemoryBlock makeHostingState (const juce::PluginDescription& plugin, int mode, const juce::MemoryBlock& state0,
                                    const juce::MemoryBlock& state1)
{
    juce::XmlElement root ("VARNEL");
    root.setAttribute ("version", 1);
    root.setAttribute ("mode", mode);
    root.addChildElement (plugin.createXml().release());

    const juce::MemoryBlock* states[] = { &state0, &state1 };

    for (int slot = 0; slot < 2; ++slot)
    {
        if (states[slot]->isEmpty())
            continue;

        auto* element = root.createNewChildElement ("STATE");
        element->setAttribute ("slot", slot);
        element->addTextElement (states[slot]->toBase64Encoding());
    }

    return toBinary (root);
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
    juce::MemoryBlock block;

    for (auto* state : varnel.getChildWithTagNameIterator ("STATE"))
    {
        if (state->getIntAttribute ("slot", 0) == slot)
        {
            block.reset();
            block.fromBase64Encoding (state->getAllSubText());
        }
    }

    return block;
}
} // namespace varnel::render
