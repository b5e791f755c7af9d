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

#include <sys/stat.h>

namespace
{
using namespace varnel;
using namespace varnel::test;

// The cache file is loaded again on each call, so this can be polled while something else writes
// it. A cache that does not load, a bundle with no entry and an entry not marked described all
// give false. Entries are looked up by full path.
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
    // The cache is later asked for the link's own path in the temporary home, not for the fixture
    // it points to.
    ASSERT_EQ (symlink (fixturePath ("Fixture Gain").getFullPathName().toRawUTF8(), gain.getFullPathName().toRawUTF8()), 0);

    // The window writes the catalogue it builds there, each time it opens.
    const auto dump = home.home().getChildFile ("menu.txt");
    const ScopedVariable menu ("VARNEL_BENCH_MENU", dump.getFullPathName().toRawUTF8());
    render::HostedVarnel varnel (juce::File (VARNEL_VST3_BUNDLE), 48000.0, 256);

    // Each call opens a new window and closes it before reading the dump, so a second call shows a
    // catalogue built afresh.
    const auto catalogueAsShown = [&]
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (varnel.plugin().createEditorIfNeeded());
        editor.reset();
        return dump.loadFileAsString();
    };

    // Before the bundle is described its maker is unknown, so it stands under "Other". The wait
    // then runs until the cache holds the description, and only a window opened after that can
    // show the real maker.
    EXPECT_TRUE (catalogueAsShown().contains ("VST3 | maker: Other | Fixture Gain"));
    ASSERT_TRUE (pumpUntil ([&]
                            { return describedInCache (gain); },
                            60000));
    EXPECT_TRUE (catalogueAsShown().contains ("VST3 | maker: Korrin Audio | Fixture Gain"));
    // The maps file lists every module mapped into this process, so the fixture's binary would
    // appear here if it were still loaded.
    EXPECT_FALSE (juce::File ("/proc/self/maps").loadFileAsString().contains ("Fixture Gain.so"));
}

TEST (CatalogueConformance, TheBuiltPluginListsLv2FoldersThatCrashOrHangTheLv2LibraryAsUnreadable)
{
    if (! hasDisplay())
        GTEST_SKIP() << "the catalogue dump is made by the window, which needs a display";

    TemporaryHome home;
    const auto folder = home.home().getChildFile ("lv2");
    writeLv2Bundle (folder.getChildFile ("good.lv2"), "urn:varnel:good", "a lv2:Plugin, lv2:ReverbPlugin ; doap:name \"Good Verb\" ;" + kLv2AudioPorts);

    // Read in this process, the first would hang it and the second crash it.
    const auto pipe = folder.getChildFile ("pipe.lv2");
    ASSERT_TRUE (pipe.createDirectory());
    // Opening a FIFO for reading blocks until a writer opens it, and nothing here does.
    ASSERT_EQ (mkfifo (pipe.getChildFile ("manifest.ttl").getFullPathName().toRawUTF8(), 0644), 0);
    juce::String deep ("<urn:varnel:deep> ");

    // Each round opens one more blank node and the next loop closes them all, so the text stays
    // balanced and only its depth is extreme. Two rounds would give "<urn:varnel:deep> <urn:p> [
    // <urn:p> [ ] ] ."
    for (int i = 0; i < 40000; ++i)
        deep << "<urn:p> [ ";

    for (int i = 0; i < 40000; ++i)
        deep << "] ";

    const auto nested = folder.getChildFile ("nested.lv2");
    ASSERT_TRUE (nested.createDirectory());
    ASSERT_TRUE (nested.getChildFile ("manifest.ttl").replaceWithText (deep + ".\n"));

    const auto dump = home.home().getChildFile ("menu.txt");
    const ScopedVariable menu ("VARNEL_BENCH_MENU", dump.getFullPathName().toRawUTF8());
    // Set before the plug-in is loaded, so that its LV2 search covers these three folders.
    const ScopedVariable path ("LV2_PATH", folder.getFullPathName().toRawUTF8());
    render::HostedVarnel varnel (juce::File (VARNEL_VST3_BUNDLE), 48000.0, 256);

    std::unique_ptr<juce::AudioProcessorEditor> editor (varnel.plugin().createEditorIfNeeded());
    editor.reset();
    const auto shown = dump.loadFileAsString();
    // One window must show all three results: the good bundle stays listed beside the bad ones.
    // The pipe is reported by its file type, the nested manifest by the crash of the read.
    EXPECT_TRUE (shown.contains ("LV2 | maker: Other | Good Verb")) << shown;
    EXPECT_TRUE (shown.contains ("unreadable | LV2 folder " + pipe.getFullPathName() + " could not be read: it holds a file that is not a regular file")) << shown;
    EXPECT_TRUE (shown.contains ("unreadable | LV2 folder " + nested.getFullPathName() + " could not be read: reading it crashed")) << shown;
}
} // namespace
