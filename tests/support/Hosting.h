#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

namespace varnel::test
{
/** Runs the message loop in short slices until the condition holds or the time is up. */
inline bool pumpUntil (const std::function<bool()>& condition, int timeoutMs = 10000)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;

        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }

    return true;
}

/** Waits until the condition holds or the time is up, without running the message loop: for
    tests whose plug-in runs its own message thread (a VST3 loaded as a host loads it). */
inline bool waitFor (const std::function<bool()>& condition, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;

        juce::Thread::sleep (10);
    }

    return true;
}

/** A hosted instance's parameter by its name, or null. */
inline juce::AudioProcessorParameter* parameterNamed (juce::AudioPluginInstance* instance, const juce::String& name)
{
    if (instance != nullptr)
        for (auto* param : instance->getParameters())
            if (param->getName (100) == name)
                return param;

    return nullptr;
}

/** Runs the message loop for a while, whatever happens. */
inline void pumpFor (int milliseconds)
{
    pumpUntil ([]
               { return false; },
               milliseconds);
}

/** What a host learns of a VST3 bundle by scanning it. */
inline juce::PluginDescription describeVst3 (const juce::File& bundle)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, bundle.getFullPathName());

    if (found.isEmpty())
    {
        // A bundle that cannot be scanned is still offered by its path.
        juce::PluginDescription d;
        d.name = bundle.getFileNameWithoutExtension();
        d.pluginFormatName = "VST3";
        d.fileOrIdentifier = bundle.getFullPathName();
        return d;
    }

    return *found[0];
}

#if JUCE_PLUGINHOST_LV2
/** Whether an LV2 plug-in is installed (tools/packages.sh installs those the tests host). */
inline bool installed (const char* uri)
{
    juce::LV2PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, uri);
    return ! found.isEmpty();
}
#endif

/** An identifier-format description (an LV2 URI here). */
inline juce::PluginDescription describeByIdentifier (const juce::String& formatName, const juce::String& identifier)
{
    juce::PluginDescription d;
    d.name = identifier;
    d.pluginFormatName = formatName;
    d.fileOrIdentifier = identifier;
    return d;
}
} // namespace varnel::test
