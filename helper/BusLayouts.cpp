#include "helper/BusLayouts.h"

#include "remote/Messages.h"

#include <utility>
#include <vector>

namespace varnel::helper
{
namespace
{
juce::AudioChannelSet setOf (int channels, bool discrete)
{
    if (discrete)
        return juce::AudioChannelSet::discreteChannels (channels);

    return channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
}

void disableOtherBuses (juce::Array<juce::AudioChannelSet>& buses)
{
    for (int i = 1; i < buses.size(); ++i)
        buses.getReference (i) = juce::AudioChannelSet::disabled();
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
                disableOtherBuses (layout.inputBuses);
                disableOtherBuses (layout.outputBuses);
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
} // namespace

std::uint32_t supportedLayouts (const juce::AudioPluginInstance& instance)
{
    std::uint32_t result = 0;

    for (const auto& [inputs, outputs] : { std::pair { 1, 1 }, std::pair { 1, 2 }, std::pair { 2, 1 }, std::pair { 2, 2 } })
        if (takesLayout (instance, inputs, outputs))
            result |= remote::layoutBit (inputs, outputs);

    return result;
}

// A layout the check accepts may still be refused when applied: each is tried in turn.
bool applyLayout (juce::AudioPluginInstance& instance, int inputs, int outputs)
{
    for (const auto& layout : candidateLayouts (instance, inputs, outputs))
        if (instance.checkBusesLayoutSupported (layout) && instance.setBusesLayout (layout))
            return true;

    return false;
}
} // namespace varnel::helper
