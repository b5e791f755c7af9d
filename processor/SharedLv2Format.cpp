/*
 * Passes LV2 calls on to one format object shared by the whole process. The process keeps only a
 * weak pointer to it, while each SharedLv2Format that has called target() holds a strong one, so
 * the format goes with its last holder and a later call makes a new one. Questions with fixed
 * answers, and the test of an identifier's form, are settled here without creating it.
 */
#include "SharedLv2Format.h"

#include <mutex>

namespace varnel
{
namespace
{
// Covers finding and making the format, not the calls made on it afterwards.
std::mutex processLock;
std::weak_ptr<juce::AudioPluginFormat> processCurrent; // under processLock
} // namespace

std::shared_ptr<juce::AudioPluginFormat> SharedLv2Format::processFormat()
{
    const std::lock_guard<std::mutex> guard (processLock);

    if (auto format = processCurrent.lock())
        return format;

    // Made while the lock is held, so a second caller waits and receives this same object. The
    // separate allocation lets its memory go with the last holder, even though the weak pointer
    // remains.
    std::shared_ptr<juce::AudioPluginFormat> format (new juce::LV2PluginFormat());
    processCurrent = format;
    return format;
}

// Only looks: it neither makes a format nor prolongs one, and turns false again once the last
// holder is gone.
bool SharedLv2Format::processHasFormat()
{
    const std::lock_guard<std::mutex> guard (processLock);
    return ! processCurrent.expired();
}

SharedLv2Format::SharedLv2Format() = default;

// Once taken, the pointer is kept until this object goes, so the reference stays valid that long.
// The test and the assignment have no lock of their own and rely on the caller's guard.
juce::AudioPluginFormat& SharedLv2Format::target() const
{
    if (shared == nullptr)
        shared = processFormat();

    return *shared;
}

juce::String SharedLv2Format::getName() const
{
    return juce::LV2PluginFormat::getFormatName();
}

void SharedLv2Format::findAllTypesForFile (juce::OwnedArray<juce::PluginDescription>& results, const juce::String& fileOrIdentifier)
{
    target().findAllTypesForFile (results, fileOrIdentifier);
}

bool SharedLv2Format::fileMightContainThisPluginType (const juce::String& fileOrIdentifier)
{
    // An LV2 plug-in is named by a URI: a scheme, then a colon. Told without the world,
    // since a VST3 bundle's path is asked about too.
    const auto scheme = fileOrIdentifier.upToFirstOccurrenceOf (":", false, false);
    // Without a colon the scheme is the whole text, so the length test rejects a plain path such
    // as "/plugins/a.vst3". "urn:example" passes: its scheme "urn" is shorter than the text,
    // begins with a letter and uses only permitted characters.
    return scheme.isNotEmpty() && scheme.length() < fileOrIdentifier.length() && juce::CharacterFunctions::isLetter (scheme[0]) && scheme.containsOnly ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+-.");
}

juce::String SharedLv2Format::getNameOfPluginFromIdentifier (const juce::String& fileOrIdentifier)
{
    return target().getNameOfPluginFromIdentifier (fileOrIdentifier);
}

bool SharedLv2Format::pluginNeedsRescanning (const juce::PluginDescription& description)
{
    return target().pluginNeedsRescanning (description);
}

bool SharedLv2Format::doesPluginStillExist (const juce::PluginDescription& description)
{
    return target().doesPluginStillExist (description);
}

bool SharedLv2Format::canScanForPlugins() const
{
    return true; // as the framework's format answers, without its world
}

bool SharedLv2Format::isTrivialToScan() const
{
    return true;
}

juce::StringArray SharedLv2Format::searchPathsForPlugins (const juce::FileSearchPath& directories, bool recursive, bool allowAsync)
{
    return target().searchPathsForPlugins (directories, recursive, allowAsync);
}

// Even this question makes the shared format when none exists yet.
juce::FileSearchPath SharedLv2Format::getDefaultLocationsToSearch()
{
    return target().getDefaultLocationsToSearch();
}

// Matches createPluginInstance, which finishes its work before it returns.
bool SharedLv2Format::requiresUnblockedMessageThreadDuringCreation (const juce::PluginDescription&) const
{
    return false;
}

// The callback runs before this returns, on failure too, when it receives a null instance and the
// error text.
void SharedLv2Format::createPluginInstance (const juce::PluginDescription& description, double sampleRate, int blockSize,
                                            PluginCreationCallback callback)
{
    // Called on the message thread, where the shared format creates at once.
    juce::String error;
    auto instance = target().createInstanceFromDescription (description, sampleRate, blockSize, error);
    callback (std::move (instance), error);
}
} // namespace varnel
