// The framework's LV2 host looks for plug-ins where LV2_PATH says, as lilv itself does,
// and in the usual folders where it is not set.
#include "support/Hosting.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>

namespace
{
// Checks which folders the LV2 host searches by setting LV2_PATH for one scope and then asking a
// newly made format what it finds. Small folders of links to installed bundles stand in for a
// user's plug-in folders, so the expected list is known exactly. The plate plug-in is never linked
// there, which makes it the sign of whether the system folder was searched. Both tests skip
// themselves when the bundles they need are not installed.
constexpr const char* kAmp = "http://plugin.org.uk/swh-plugins/amp";
constexpr const char* kInv = "http://plugin.org.uk/swh-plugins/inv";
constexpr const char* kPlate = "urn:dragonfly:plate";
const juce::File systemFolder ("/usr/lib/lv2");

/** A plug-in folder of its own holding links to some installed bundles. */
struct PluginFolder
{
    explicit PluginFolder (std::initializer_list<const char*> bundles)
    {
        folder.getFile().createDirectory();

        for (const auto* bundle : bundles)
        {
            const auto target = systemFolder.getChildFile (bundle).getFullPathName();
            const auto link = folder.getFile().getChildFile (bundle).getFullPathName();
            // symlink stands on the left of the && so that each link is still tried after one has
            // failed, while linked stays false from then on.
            linked = symlink (target.toRawUTF8(), link.toRawUTF8()) == 0 && linked;
        }
    }

    juce::String path() const { return folder.getFile().getFullPathName(); }

    juce::TemporaryFile folder;
    bool linked = true;
};

/** Sets LV2_PATH for one scope (unset for an empty value). */
struct ScopedLv2Path
{
    // Create this before the format that is to see the value, as the tests do. The destructor
    // unsets the variable and does not bring back an earlier value.
    explicit ScopedLv2Path (const juce::String& value)
    {
        if (value.isEmpty())
            unsetenv ("LV2_PATH");
        else
            setenv ("LV2_PATH", value.toRawUTF8(), 1);
    }

    ~ScopedLv2Path() { unsetenv ("LV2_PATH"); }
};

juce::StringArray listedBy (juce::LV2PluginFormat& format)
{
    auto found = format.searchPathsForPlugins (format.getDefaultLocationsToSearch(), true, false);
    // Sorted so that the comparison does not depend on the order in which plug-ins are found.
    found.sort (false);
    return found;
}

bool knows (juce::LV2PluginFormat& format, const char* uri)
{
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, uri);
    return ! types.isEmpty();
}
} // namespace

TEST (Lv2Path, FoldersItNamesAreTheOnlyOnesSearched)
{
    if (! systemFolder.getChildFile ("amp-swh.lv2").isDirectory() || ! systemFolder.getChildFile ("inv-swh.lv2").isDirectory())
        GTEST_SKIP() << "needs Debian's swh-lv2";

    const PluginFolder one ({ "amp-swh.lv2" }), two ({ "inv-swh.lv2" });
    ASSERT_TRUE (one.linked && two.linked);

    struct Case
    {
        juce::String lv2Path;
        juce::StringArray expected;
    };

    // In the last row "/missing" belongs to the second path, giving a folder that does not exist.
    // It must add nothing and must not stop the first folder from being searched.
    for (const auto& c : { Case { one.path(), { kAmp } },
                           Case { one.path() + ":" + two.path(), { kAmp, kInv } },
                           Case { two.path() + ":" + one.path() + "/missing", { kInv } } })
    {
        const ScopedLv2Path lv2Path (c.lv2Path);
        juce::LV2PluginFormat format;
        EXPECT_EQ (listedBy (format).joinIntoString (" "), c.expected.joinIntoString (" ")) << c.lv2Path;
        EXPECT_FALSE (knows (format, kPlate)) << c.lv2Path;
    }

    // What it finds there loads and runs.
    const ScopedLv2Path lv2Path (one.path());
    juce::LV2PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, kAmp);
    ASSERT_EQ (types.size(), 1);
    juce::String error;
    auto instance = format.createInstanceFromDescription (*types[0], 48000.0, 256, error);
    ASSERT_NE (instance, nullptr) << error;
    instance->prepareToPlay (48000.0, 256);
    // processBlock works in place, so the buffer needs as many channels as the larger of the input
    // and output counts.
    juce::AudioBuffer<float> buffer (juce::jmax (instance->getTotalNumInputChannels(), instance->getTotalNumOutputChannels()), 256);
    buffer.clear();
    juce::MidiBuffer midi;
    instance->processBlock (buffer, midi);
    instance->releaseResources();
}

TEST (Lv2Path, UnsetOrEmptyMeansTheUsualFolders)
{
    if (! systemFolder.getChildFile ("DragonflyPlateReverb.lv2").isDirectory())
        GTEST_SKIP() << "needs Debian's dragonfly-reverb-lv2";

    // The empty value leaves LV2_PATH unset, while ":" sets it to a separator that names no
    // folder.
    for (const auto* value : { "", ":" })
    {
        const ScopedLv2Path lv2Path (value);
        juce::LV2PluginFormat format;
        EXPECT_TRUE (format.getDefaultLocationsToSearch().toString().contains (systemFolder.getFullPathName())) << value;
        EXPECT_TRUE (knows (format, kPlate)) << value;
        EXPECT_GT (listedBy (format).size(), 20) << value;
    }
}
