// Fixture plug-ins created and laid out directly, for the processor's parts on their own.
#pragma once

#include "fixtures/FixtureDescription.h"
#include "processor/HostedSet.h"

#include <gtest/gtest.h>

namespace varnel::test
{
/** The formats a host would scan the fixtures with; declared before what it creates. */
struct Vst3Formats : juce::AudioPluginFormatManager
{
    Vst3Formats() { addFormat (new juce::VST3PluginFormat()); }

    std::unique_ptr<juce::AudioPluginInstance> create (const char* name, double rate = 48000.0, int block = 512)
    {
        juce::String error;
        auto instance = createPluginInstance (fixture (name), rate, block, error);
        EXPECT_NE (instance, nullptr) << name << ": " << error;
        return instance;
    }

    /** A fixture in a slot with mono or stereo main buses, prepared for the audio path. */
    Slot slot (const char* name, int channels, double rate = 48000.0, int block = 512)
    {
        Slot s;
        s.instance = create (name, rate, block);

        if (s.instance == nullptr)
            return s;

        const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
        auto layout = s.instance->getBusesLayout();
        layout.inputBuses.getReference (0) = set;
        layout.outputBuses.getReference (0) = set;
        EXPECT_TRUE (s.instance->setBusesLayout (layout)) << name << " with " << channels << " channels";
        s.mainInputs = s.instance->getChannelCountOfBus (true, 0);
        s.mainOutputs = s.instance->getChannelCountOfBus (false, 0);
        HostingGuard guard;
        const HostingGuard::Scoped access (guard);
        HostedSet::prepareInstance (s, rate, block, false, guard);
        return s;
    }
};
} // namespace varnel::test
