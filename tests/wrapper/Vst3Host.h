#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace varnel::test
{
/** What the host sees of one parameter through the VST3 interfaces. */
struct Vst3ParameterInfo
{
    std::uint32_t id = 0;
    juce::String title;
    bool hidden = false;
    bool canAutomate = false;
    bool readOnly = false;
};

/** The built plug-in loaded the way a DAW loads a VST3: the module, its component
    and edit controller connected, with a component handler that records restarts. */
class Vst3Host
{
public:
    explicit Vst3Host (const juce::File& bundle);
    ~Vst3Host();

    bool isLoaded() const noexcept;
    std::vector<Vst3ParameterInfo> parameters() const;
    /** True once the plug-in has asked the host to re-read parameter titles. */
    bool sawTitlesChanged() const noexcept;

    bool setState (const juce::MemoryBlock& state);
    /** Runs one block of silence through the processor. */
    void processBlock (int numSamples);

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};
} // namespace varnel::test
