#pragma once

#include "helper/HostedSlot.h"
#include "remote/Messages.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <string>

namespace varnel::helper
{
/** The plug-in formats the helper hosts, each made when first asked for. */
class PluginFormats
{
public:
    PluginFormats() = default;

    /** The format of that name, or null if the helper has no such hosting. */
    juce::AudioPluginFormat* named (const juce::String& name);

    /** An instance of the plug-in the request describes, or null with the reason. */
    std::unique_ptr<juce::AudioPluginInstance> create (const remote::LoadRequest& request, std::string& error);

private:
    std::unique_ptr<juce::VST3PluginFormat> vst3;
    std::unique_ptr<juce::AudioPluginFormat> lv2;

    JUCE_DECLARE_NON_COPYABLE (PluginFormats)
};

/** What the plug-in's side learns of a new instance: its name, layouts, latency and parameters. */
remote::InstanceInfo describeInstance (const HostedSlot& slot);

remote::ParameterInfo describeParameter (juce::AudioProcessorParameter& parameter);

/** Whether a plug-in's file may be opened: a VST3 bundle's binary, or the file itself,
    must be a regular file (following links). dlopen of a FIFO never returns. */
bool isOpenablePluginFile (const juce::PluginDescription& description, juce::String& error);
} // namespace varnel::helper
