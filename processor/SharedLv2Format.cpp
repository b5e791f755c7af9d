/*
 * Each object holds a shared reference to one LV2 format, taken in the constructor, and its
 * overrides hand their arguments to that format and return its answer. Nothing is cached here, so
 * a call made through one processor's format acts on the same world as another's. The lock in
 * processFormat covers only finding or making the format, not the calls made on it later.
 */
#include "SharedLv2Format.h"

#include <mutex>

namespace varnel
{
std::shared_ptr<juce::AudioPluginFormat> SharedLv2Format::processFormat()
{
    static std::mutex lock;
    // Weak, so that this static does not keep the format alive: when the last holder lets go it is
    // destroyed, and the next call makes a new one.
    static std::weak_ptr<juce::AudioPluginFormat> current;

    // Held through construction too, so that two threads arriving together cannot each find none
    // and build two worlds.
    const std::lock_guard<std::mutex> guard (lock);

    if (auto format = current.lock())
        return format;

    std::shared_ptr<juce::AudioPluginFormat> format (new juce::LV2PluginFormat());
    current = format;
    return format;
}

SharedLv2Format::SharedLv2Format()
    : shared (processFormat())
{
}

juce::String SharedLv2Format::getName() const
{
    return shared->getName();
}

void SharedLv2Format::findAllTypesForFile (juce::OwnedArray<juce::PluginDescription>& results, const juce::String& fileOrIdentifier)
{
    shared->findAllTypesForFile (results, fileOrIdentifier);
}

bool SharedLv2Format::fileMightContainThisPluginType (const juce::String& fileOrIdentifier)
{
    return shared->fileMightContainThisPluginType (fileOrIdentifier);
}

juce::String SharedLv2Format::getNameOfPluginFromIdentifier (const juce::String& fileOrIdentifier)
{
    return shared->getNameOfPluginFromIdentifier (fileOrIdentifier);
}

bool SharedLv2Format::pluginNeedsRescanning (const juce::PluginDescription& description)
{
    return shared->pluginNeedsRescanning (description);
}

bool SharedLv2Format::doesPluginStillExist (const juce::PluginDescription& description)
{
    return shared->doesPluginStillExist (description);
}

bool SharedLv2Format::canScanForPlugins() const
{
    return shared->canScanForPlugins();
}

bool SharedLv2Format::isTrivialToScan() const
{
    return shared->isTrivialToScan();
}

juce::StringArray SharedLv2Format::searchPathsForPlugins (const juce::FileSearchPath& directories, bool recursive, bool allowAsync)
{
    return shared->searchPathsForPlugins (directories, recursive, allowAsync);
}

juce::FileSearchPath SharedLv2Format::getDefaultLocationsToSearch()
{
    return shared->getDefaultLocationsToSearch();
}

bool SharedLv2Format::requiresUnblockedMessageThreadDuringCreation (const juce::PluginDescription& description) const
{
    return shared->requiresUnblockedMessageThreadDuringCreation (description);
}

void SharedLv2Format::createPluginInstance (const juce::PluginDescription& description, double sampleRate, int blockSize,
                                            PluginCreationCallback callback)
{
    // Called on the message thread, where the shared format creates at once.
    juce::String error;
    // This call is synchronous, so the callback has run by the time this method returns. On
    // failure it gets a null instance with the error text.
    auto instance = shared->createInstanceFromDescription (description, sampleRate, blockSize, error);
    callback (std::move (instance), error);
}
} // namespace varnel
