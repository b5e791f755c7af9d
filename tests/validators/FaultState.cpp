// Writes "Fixture Fault"'s own state, armed with a fault in its Nth block, as the
// framework's VST3 host saves it: the validators' hosted plug-in is given it at start.
//
//   varnel_fault_state <fault index (FaultKind)> <block> <file>
#include "fixtures/FixtureVariants.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <iostream>

int main (int argc, char* argv[])
{
    const auto kinds = (int) std::size (varnel::fixture::faultNames);

    if (argc != 4 || juce::String (argv[1]).getIntValue() <= 0 || juce::String (argv[1]).getIntValue() >= kinds)
    {
        std::cerr << "usage: varnel_fault_state <fault 1.." << kinds - 1 << "> <block> <file>\n";
        return 2;
    }

    // The fixture's parameter tree, as its state holds it.
    juce::XmlElement tree ("FIXTURE");
    const std::pair<const char*, int> values[] = { { "fault", juce::String (argv[1]).getIntValue() }, { "faultBlock", juce::String (argv[2]).getIntValue() } };

    for (const auto& [id, value] : values)
    {
        auto* parameter = tree.createNewChildElement ("PARAM");
        parameter->setAttribute ("id", id);
        parameter->setAttribute ("value", value);
    }

    juce::MemoryBlock component;
    juce::AudioProcessor::copyXmlToBinary (tree, component);

    // The host keeps the component's block as base-64 text in a document of its own.
    juce::XmlElement state ("VST3PluginState");
    state.createNewChildElement ("IComponent")->addTextElement (component.toBase64Encoding());
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (state, block);

    if (! juce::File (juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (argv[3]))).replaceWithData (block.getData(), block.getSize()))
    {
        std::cerr << "cannot write " << argv[3] << '\n';
        return 1;
    }

    return 0;
}
