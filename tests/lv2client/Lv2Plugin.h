#pragma once

#include <juce_core/juce_core.h>

#include <lv2/atom/atom.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace varnel::test
{
/** The LV2 build loaded from its bundle the way an LV2 host loads it: the library's
    descriptor, the features the plug-in requires, every port connected, parameters sent
    and read as patch messages, the state through the state extension. run() is called
    on a thread of its own, as a host's audio thread.
*/
class Lv2Plugin
{
public:
    Lv2Plugin (const juce::File& bundle, double sampleRate, int blockSize);
    ~Lv2Plugin();

    bool isLoaded() const noexcept { return handle != nullptr; }

    /** Sends a patch:Set of a parameter (its ID, e.g. "in_mid") with the next block. */
    void setParameter (const juce::String& id, float value);

    /** Runs blocks on an audio thread: a sine of the given level on both inputs (Mid
        only), the outputs kept. */
    void runBlocks (int count);

    /** Runs blocks until the condition holds (checked after each block); false if it
        never did. */
    bool runUntil (const std::function<bool()>& condition, int maxBlocks = 2000);

    /** Counts the heap allocations the plug-in makes in its run calls from now on. */
    void countAllocationsInRun() noexcept { countingRun = true; }
    size_t allocationsInRun() const noexcept { return runAllocations; }

    float latency() const noexcept { return latencyPort; }
    const std::vector<float>& output (int channel) const { return outputs[(size_t) channel]; }
    const std::vector<float>& input() const { return inputSignal; }
    void setEnabled (bool on) noexcept { enabledPort = on ? 1.0f : 0.0f; }

    /** The last value the plug-in reported for each parameter (by ID). */
    std::map<juce::String, float> reported;

    /** The state as the plug-in stores it: its text property; nothing when it stored none. */
    std::optional<std::string> save();

    struct Property
    {
        std::string key;
        std::string value;
        uint32_t type;
    };

    /** Restores from the given properties; the plug-in's status. */
    LV2_State_Status restore (const std::vector<Property>& properties);

    /** Restores a state text under the plug-in's own key, as a host stored it. */
    LV2_State_Status restoreText (const std::string& text);

    uint32_t map (const char* uri);
    const char* unmap (uint32_t urid);
    const juce::String& uri() const noexcept { return pluginUri; }

    // What a host gives the plug-in's interface: the library, the instance, the URID map.
    void* libraryHandle() const noexcept { return library; }
    LV2_Handle instance() const noexcept { return handle; }
    const LV2_URID_Map* uridMap() const noexcept { return &mapFeatureData; }
    const std::string& bundlePath() const noexcept { return bundleFolder; }

private:
    void writeInputEvents();
    void readOutputEvents();

    const int blockSize;
    juce::String pluginUri;
    std::string bundleFolder;
    void* library = nullptr;
    const LV2_Descriptor* descriptor = nullptr;
    LV2_Handle handle = nullptr;

    std::mutex mapLock;
    std::map<std::string, uint32_t> uris;
    std::vector<std::string> names;
    LV2_URID_Map mapFeatureData {};
    LV2_URID_Unmap unmapFeatureData {};
    int32_t maxBlock = 0;
    float rate = 0.0f;
    std::vector<LV2_Options_Option> options;
    std::vector<LV2_Feature> featureList;
    std::vector<const LV2_Feature*> features;

    std::vector<std::vector<float>> inputs, outputs;
    std::vector<float> inputSignal;
    std::vector<uint64_t> atomIn, atomOut;
    float latencyPort = -1.0f, freeWheelPort = 0.0f, enabledPort = 1.0f;
    int64_t position = 0;
    bool countingRun = false;
    size_t runAllocations = 0;

    std::mutex pendingLock;
    std::vector<std::pair<juce::String, float>> pending;
};

/** The plug-in's own state key. */
std::string stateKeyOf (const juce::String& pluginUri);
} // namespace varnel::test
