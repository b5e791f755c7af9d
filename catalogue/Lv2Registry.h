#pragma once

#include <juce_core/juce_core.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace varnel
{
/** What the installed LV2 metadata says about each plug-in, read without loading any.

    Reading all of it takes over a second, so the registry keeps what it read for the
    life of the process and reads a bundle again only when its Turtle files change. */
class Lv2Registry
{
public:
    struct Plugin
    {
        juce::String name;
        juce::String maker;
        /** Hint words the categorisation knows, from the plug-in's classes. */
        juce::StringArray hints;
        /** False for instruments, generators and plug-ins without an audio input. */
        bool isEffect = false;
    };

    /** Plug-ins by URI. */
    using Plugins = std::map<juce::String, Plugin>;

    Lv2Registry();

    /** Waits for a background read to finish. */
    ~Lv2Registry();

    /** The one registry of the process. */
    static Lv2Registry& shared();

    /** Starts bringing the registry up to date on a thread of its own, once. */
    void startReading (const juce::FileSearchPath& locations);

    /** Brings the registry up to date with the bundles in the locations and returns
        what it knows; waits for a read already under way. */
    std::shared_ptr<const Plugins> read (const juce::FileSearchPath& locations);

    /** How many bundle readings the registry has made in all. */
    int getNumBundlesRead() const;

    /** The hint word of the nearest class in a class chain (most specific first)
        that the translation table knows; empty when none or when that class gives none. */
    static juce::String hintForClassChain (const juce::StringArray& classUris);

private:
    struct Bundle
    {
        std::string signature;
        std::map<juce::String, Plugin> plugins;
    };

    mutable std::mutex lock;
    std::map<juce::String, Bundle> bundles; // by bundle path
    std::vector<juce::String> bundleOrder;  // search order, for plug-ins found twice
    std::shared_ptr<const Plugins> current = std::make_shared<Plugins>();
    std::thread reader;
    int numBundlesRead = 0;

    JUCE_DECLARE_NON_COPYABLE (Lv2Registry)
};
} // namespace varnel
