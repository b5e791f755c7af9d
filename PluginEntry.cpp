// Where the plug-in's parts meet: the wrapper's factory and the processor's window.
#include "editor/VarnelEditor.h"
#include "processor/VarnelProcessor.h"

juce::AudioProcessorEditor* varnel::VarnelProcessor::createEditor()
{
    return new VarnelEditor (*this);
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new varnel::VarnelProcessor (varnel::StartupHooks::fromEnvironment());
}
