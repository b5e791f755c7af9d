// What the status says when a plug-in does not load: a sentence of Korrin Varnel's own
// for each cause, from real loads of the fixtures and of plug-ins that are not there.
#include "ProcessorRig.h"
#include "fixtures/FixtureDescription.h"
#include "fixtures/FixturePaths.h"
#include "processor/FailedLoadText.h"
#include "support/Hosting.h"

#include <gtest/gtest.h>

using namespace varnel;

using varnel::test::fixture;
using varnel::test::fixturePath;
using varnel::test::loadAndWait;
using varnel::test::ProcessorRig;

namespace
{
/** A fixture as a project names it, described as its twin that scans. */
juce::PluginDescription named (const char* name, const juce::String& file)
{
    auto d = fixture ("Fixture Gain");
    d.name = d.descriptiveName = name;
    d.fileOrIdentifier = file;
    return d;
}

TEST (FailedLoadText, EachCauseHasItsOwnSentenceAndTheSettingsStay)
{
    auto lv2 = named ("Gone Limiter", "urn:varnel:test:not-installed");
    lv2.pluginFormatName = "LV2";

    struct Case
    {
        const char* what;
        juce::PluginDescription description;
        Mode mode;
        LoadFailure cause;
        juce::String text;
    };

    const Case cases[] {
        { "a VST3 bundle that is not there", named ("Missing Reverb", "/usr/lib/vst3/Missing Reverb.vst3"), Mode::stereo, LoadFailure::notInstalled,
          "Missing Reverb is not installed. Its settings are kept." },
        { "an LV2 plug-in that is not installed", lv2, Mode::stereo, LoadFailure::notInstalled, "Gone Limiter is not installed. Its settings are kept." },
        { "a bundle without a plug-in", named ("Fixture Broken", fixturePath ("Fixture Broken").getFullPathName()), Mode::stereo,
          LoadFailure::cannotBeOpened, "Fixture Broken cannot be opened: it is not a plug-in Korrin Varnel can load here. Its settings are kept." },
        { "a plug-in that throws as it is made", named ("Fixture Throws", fixturePath ("Fixture Throws").getFullPathName()), Mode::stereo,
          LoadFailure::refusesToStart, "Fixture Throws refused to start (refuses to start). Its settings are kept." },
        { "a mono plug-in in Stereo", fixture ("Fixture Mono"), Mode::stereo, LoadFailure::noFittingLayout,
          "Fixture Mono has no stereo in, stereo out layout (try Dual mono)" },
    };

    for (const auto& c : cases)
    {
        ProcessorRig rig;
        rig.prepare();
        auto& p = *rig.processor;
        ASSERT_TRUE (loadAndWait (p, c.description, c.mode)) << c.what;
        EXPECT_EQ (p.getLoadState(), VarnelProcessor::LoadState::failed) << c.what;
        EXPECT_EQ (p.getStatusText(), c.text) << c.what;

        // What the project holds for it stays, to be saved again as it came.
        EXPECT_TRUE (p.hasPlugin()) << c.what;
        EXPECT_EQ (p.getChosenDescription().fileOrIdentifier, c.description.fileOrIdentifier) << c.what;
    }

    // The reasons as the loader and the formats give them.
    const auto vst3 = named ("X", fixturePath ("Fixture Gain").getFullPathName());
    EXPECT_EQ (causeOfFailedLoad (vst3, "Unable to load VST-3 plug-in file"), LoadFailure::cannotBeOpened);
    EXPECT_EQ (causeOfFailedLoad (lv2, "Unable to locate plugin with the requested URI"), LoadFailure::notInstalled);
    EXPECT_EQ (causeOfFailedLoad (lv2, "Plugin was located, but could not be opened"), LoadFailure::refusesToStart);
    EXPECT_EQ (causeOfFailedLoad (lv2, "plugin requires missing features: urn:x"), LoadFailure::cannotBeOpened);
    EXPECT_EQ (causeOfFailedLoad (vst3, "crashed (Segmentation fault) while loading"), LoadFailure::crashed);
    EXPECT_EQ (causeOfFailedLoad (vst3, "could not be loaded: the helper is missing"), LoadFailure::helperMissing);
    EXPECT_EQ (failedLoadText (vst3, "/a/x.so is not a regular file"), "X cannot be opened: /a/x.so is not a regular file. Its settings are kept.");
}
} // namespace
