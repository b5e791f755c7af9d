/*
 * Loads a plug-in bundle through the framework's VST3 host and carries state in and out of the
 * running instance. The constructor scans the bundle, picks a type by its exact name, creates the
 * instance and settles on stereo, throwing RenderError at the first step that fails. restoreState
 * puts a bare state block into the host's wrapper before handing it over, and savedState takes
 * that wrapper off again and parses what was inside.
 */
#include "HostedVarnel.h"

#include "HostingState.h"
#include "RenderError.h"

namespace varnel::render
{
namespace
{
constexpr const char* kPluginName = "Korrin Varnel";
}

HostedVarnel::HostedVarnel (const juce::File& bundle, double sampleRate, int blockSize)
{
    const auto path = bundle.getFullPathName();

    if (! bundle.exists())
        throw RenderError (("no plug-in at " + path + " (build and install Korrin Varnel, or give --vst3 <bundle>)").toStdString());

    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, path);

    if (types.isEmpty())
        throw RenderError ((path + " is not a VST3 plug-in that loads here").toStdString());

    const juce::PluginDescription* found = nullptr;
    juce::StringArray names;

    // The names are gathered for the error text below, which lists what the bundle holds instead.
    for (const auto* type : types)
    {
        names.add (type->name);

        if (type->name == kPluginName)
            found = type;
    }

    if (found == nullptr)
        throw RenderError ((path + " holds " + names.joinIntoString (", ") + ", not " + kPluginName).toStdString());

    // Copied, because found points into types, which is gone when the constructor ends.
    chosen = *found;

    juce::String error;
    instance = format.createInstanceFromDescription (chosen, sampleRate, blockSize, error);

    if (instance == nullptr)
        throw RenderError (("could not load " + path + ": " + (error.isEmpty() ? "no reason given" : error)).toStdString());

    const auto stereo = juce::AudioChannelSet::stereo();

    // A new layout is requested only when the main buses are not already two channels each way.
    if (instance->getMainBusNumInputChannels() != 2 || instance->getMainBusNumOutputChannels() != 2)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (stereo);
        layout.outputBuses.add (stereo);

        if (! instance->setBusesLayout (layout))
            throw RenderError ((path + " does not take a stereo input and output").toStdString());
    }
}

void HostedVarnel::restoreState (const juce::MemoryBlock& varnelState)
{
    const auto hostState = wrapForVst3Host (varnelState);
    instance->setStateInformation (hostState.getData(), (int) hostState.getSize());
}

std::unique_ptr<juce::XmlElement> HostedVarnel::savedState()
{
    juce::MemoryBlock hostState;
    instance->getStateInformation (hostState);

    // A host state without a readable component block ends in nullptr, and so does a component
    // block that readVarnelState does not accept.
    if (const auto component = componentStateIn (hostState))
        return readVarnelState (*component);

    return nullptr;
}
} // namespace varnel::render
