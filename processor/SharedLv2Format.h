#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace varnel
{
/** A processor's LV2 format, in front of the one LV2 format of the whole process.

    The framework's LV2 format reads every installed manifest into its world when it
    is made: tens of milliseconds, and a folder whose manifest never ends (a pipe) or
    crashes the LV2 library takes the process with it. So the world is made only when a
    processor first hosts an LV2 plug-in here, never by constructing one (nor when the
    hosted plug-ins run in the helper process); the process keeps it while any
    processor holds it, and each processor's format manager gets a format of its own
    that passes every call on.

    Threads: as the framework's format. Every caller of a call that needs the world
    holds the hosting guard, whose lock is one for the whole process, so that no two
    processors use the shared world at once; it guards `shared` too.
*/
class SharedLv2Format final : public juce::AudioPluginFormat
{
public:
    SharedLv2Format();

    /** The format the process shares now; made when no processor holds one. */
    static std::shared_ptr<juce::AudioPluginFormat> processFormat();

    /** True while the process holds an LV2 world of the framework's. */
    static bool processHasFormat();

    /** The shared format this one passes calls on to, made (and held) when first needed. */
    juce::AudioPluginFormat& target() const;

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

    mutable std::shared_ptr<juce::AudioPluginFormat> shared; // under the hosting guard

    JUCE_DECLARE_NON_COPYABLE (SharedLv2Format)
};
} // namespace varnel
