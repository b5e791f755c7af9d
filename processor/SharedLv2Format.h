#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace varnel
{
/** A processor's LV2 format, in front of the one LV2 format of the whole process.

    The framework's LV2 format reads every installed manifest into its world when it
    is made: tens of milliseconds, most of what constructing a processor costs. So the
    process keeps one while any processor holds it, and each processor's format
    manager gets a format of its own that passes every call on.

    Threads: as the framework's format. Every caller holds the hosting guard, whose
    lock is one for the whole process, so that no two processors use the shared world
    at once.
*/
class SharedLv2Format final : public juce::AudioPluginFormat
{
public:
    SharedLv2Format();

    /** The format the process shares now; made when no processor holds one. */
    static std::shared_ptr<juce::AudioPluginFormat> processFormat();

    /** The shared format this one passes calls on to. */
    const juce::AudioPluginFormat& target() const noexcept { return *shared; }

    juce::String getName() const override;
    void findAllTypesForFile (juce::OwnedArray<juce::PluginDescription>& results, const juce::String& fileOrIdentifier) override;
    bool fileMightContainThisPluginType (const juce::String& fileOrIdentifier) override;
    juce::String getNameOfPluginFromIdentifier (const juce::String& fileOrIdentifier) override;
    bool pluginNeedsRescanning (const juce::PluginDescription& description) override;
    bool doesPluginStillExist (const juce::PluginDescription& description) override;
    bool canScanForPlugins() const override;
    bool isTrivialToScan() const override;
    juce::StringArray searchPathsForPlugins (const juce::FileSearchPath& directories, bool recursive, bool allowAsync) override;
    juce::FileSearchPath getDefaultLocationsToSearch() override;
    bool requiresUnblockedMessageThreadDuringCreation (const juce::PluginDescription& description) const override;

private:
    void createPluginInstance (const juce::PluginDescription& description, double sampleRate, int blockSize,
                               PluginCreationCallback callback) override;

    std::shared_ptr<juce::AudioPluginFormat> shared;

    JUCE_DECLARE_NON_COPYABLE (SharedLv2Format)
};
} // namespace varnel
