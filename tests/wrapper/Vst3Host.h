#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <functional>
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
    double defaultValue = 0.0;
    int stepCount = 0;
};

/** One parameter value, by its VST3 ID, normalised. */
struct Vst3Value
{
    std::uint32_t id = 0;
    double value = 0.0;
};

/** The built plug-in loaded the way a DAW loads a VST3: the module, its component
    and edit controller connected, with a component handler that records restarts.

    Creating follows the framework's own host: component, controller, the handler
    set, the two connected, the parameter list and the state read. A test may hold
    the host inside its creation (whileCreating, called last); whatever reaches the
    handler until the constructor returns is recorded as a call while creating.
*/
class Vst3Host
{
public:
    explicit Vst3Host (const juce::File& bundle, const std::function<void (Vst3Host&)>& whileCreating = {});
    ~Vst3Host();

    bool isLoaded() const noexcept;
    std::vector<Vst3ParameterInfo> parameters() const;
    /** True once the plug-in has asked the host to re-read parameter titles, or values. */
    bool sawTitlesChanged() const noexcept;
    bool sawValuesChanged() const noexcept;
    /** How many values-changed restarts arrived so far. */
    int valuesChangedCount() const noexcept;

    /** What reached the component handler before the constructor returned, in order,
        as "restart <flags>" or as the edits below, each with the thread it came on. */
    juce::StringArray callsWhileCreating() const;

    bool setState (const juce::MemoryBlock& state);
    /** The component's state, as a DAW writes it into its project. */
    juce::MemoryBlock getState() const;

    /** Sets up and activates processing, as a DAW does before its first block (the
        first processBlock does it otherwise). */
    void prepare (int numSamples);
    /** Processes one block of silence, with the host's automation points at its start;
        answers how many heap allocations the plug-in made meanwhile. */
    std::size_t processBlock (int numSamples, const std::vector<Vst3Value>& automation = {});

    /** The values the plug-in reported in the last block's output parameter changes. */
    std::vector<Vst3Value> lastOutputChanges() const;

    /** Gives the edit controller the last block's output changes, as a DAW does. */
    void passOutputChangesToController();

    /** What the plug-in told the component handler so far, in order: "begin <id>",
        "perform <id> <value to 3 places>", "end <id>" (any thread). */
    juce::StringArray handlerEvents() const;

    /** The edit controller's value of a parameter. */
    double controllerValue (std::uint32_t id) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};
} // namespace varnel::test
