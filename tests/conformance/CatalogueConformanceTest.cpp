// The chooser's catalogue as the built plug-in makes it inside a DAW: a VST3 bundle
// without moduleinfo.json is described by the helper that ships in the plug-in's own
// bundle, never in the DAW's process.
#include "HostedVarnel.h"
#include "catalogue/CatalogueTestSupport.h"
#include "catalogue/Vst3Descriptions.h"
#include "fixtures/FixturePaths.h"
#include "support/Hosting.h"
#include "support/XDisplay.h"

#include <gtest/gtest.h>

namespace
{
using namespace varnel;
using namespace varnel::test;

bool describedInCache (const juce::File& bundle)
{
    const auto kept = vst3Descriptions::load (vst3Descriptions::location());
    return kept.has_value() && kept->count (bundle.getFullPathName()) != 0 && kept->at (bundle.getFullPathName()).described;
}

TEST (CatalogueConformance, TheBuiltPluginDescribesABundleWithTheHelperInItsOwnBundle)
{
    if (! hasDisplay())
        GTEST_SKIP() << "the catalogue dump is made by the window, which needs a display";

    TemporaryHome home;
    home.vst3().createDirectory();
    const auto gain = home.vst3().getChildFile ("Fixture Gain.vst3");
    ASSERT_EQ (symlink (fixturePath ("Fixture Gain").getFullPathName().toRawUTF8(), gain.getFullPathName().toRawUTF8()), 0);

    // The window writes the catalogue it builds there, each time it opens.
    const auto dump = home.home().getChildFile ("menu.txt");
    const ScopedVariable menu ("VARNEL_BENCH_MENU", dump.getFullPathName().toRawUTF8());
    render::HostedVarnel varnel (juce::File (VARNEL_VST3_BUNDLE), 48000.0, 256);

    const auto catalogueAsShown = [&]
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (varnel.plugin().createEditorIfNeeded());
        editor.reset();
        return dump.loadFileAsString();
    };

    EXPECT_TRUE (catalogueAsShown().contains ("VST3 | maker: Other | Fixture Gain"));
    ASSERT_TRUE (pumpUntil ([&]
                            { return describedInCache (gain); },
                            60000));
    EXPECT_TRUE (catalogueAsShown().contains ("VST3 | maker: Korrin Audio | Fixture Gain"));
    EXPECT_FALSE (juce::File ("/proc/self/maps").loadFileAsString().contains ("Fixture Gain.so"));
}
} // namespace
