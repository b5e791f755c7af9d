#include "CatalogueTestSupport.h"

#include "catalogue/BundleCache.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>

namespace
{
using namespace varnel;
using namespace varnel::test;

/** As installed plug-ins are: written long enough ago for their times to be trusted. */
void writeInstalled (const juce::File& bundle, const char* relativePath, const juce::String& text)
{
    // Writing stamps the file with the current time, so the back-dating has to come second.
    writeModuleInfo (bundle, relativePath, text);
    bundle.getChildFile (relativePath).setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::hours (1));
}

/** A VST3-only build of the folder, with the cache given or none. */
Catalogue buildIn (const juce::File& folder, BundleCache* cache)
{
    // With a null cache the build reads each bundle afresh, which gives the reference listing the
    // cached one is compared with.
    Vst3FormatIn format (folder);
    CatalogueSources sources;
    sources.vst3 = cache;
    return buildCatalogue ({ &format }, sources);
}

/** Everything a build gives the menu: every entry, category line and maker line. */
juce::String listingOf (const Catalogue& catalogue)
{
    // The dump text holds names but no paths, so the entries are added to make a changed path or a
    // changed order show up as well.
    juce::String text;

    for (const auto& entry : catalogue.entries)
        text << entry.formatName << " | " << entry.fileOrIdentifier << " | " << entry.name << "\n";

    return text + catalogueDumpText (catalogue);
}

TEST (BundleCache, ReadsAgainOnlyWhatChangedAndFollowsInstallsAndRemovals)
{
    TemporaryHome home;
    const auto vst3 = home.vst3();
    const auto alpha = makeBundle (vst3, "Alpha");
    const auto beta = makeBundle (vst3.getChildFile ("Acme"), "Beta");
    const auto gamma = makeBundle (vst3, "Gamma");
    const auto delta = makeBundle (vst3, "Delta");
    writeInstalled (alpha, kResourcesInfo, moduleInfoJson ("Acme", { "Fx|EQ" }));
    writeInstalled (beta, kContentsInfo, moduleInfoJson ("Acme", { "Fx|Delay" }));
    writeInstalled (delta, kResourcesInfo, moduleInfoJson ("Dee", { "Fx|Reverb" }));
    writeInstalled (delta, kContentsInfo, moduleInfoJson ("Not Used", { "Fx|Dynamics" }));

    BundleCache cache;
    EXPECT_EQ (listingOf (buildIn (vst3, &cache)), listingOf (buildIn (vst3, nullptr)));
    EXPECT_EQ (cache.getNumBundlesRead(), 4);

    struct Step
    {
        const char* what;
        std::function<void()> change;
        int bundlesRead;
    };

    const Step steps[] = {
        { "nothing changed", [] {}, 0 },
        { "rewritten in place, same size, modification time put back", [&]
          {
              const auto file = alpha.getChildFile (kResourcesInfo).getFullPathName();
              struct stat before = {};
              ASSERT_EQ (stat (file.toRawUTF8(), &before), 0);
              writeModuleInfo (alpha, kResourcesInfo, moduleInfoJson ("Acmf", { "Fx|EQ" }));
              const struct timespec times[2] = { before.st_atim, before.st_mtim };
              ASSERT_EQ (utimensat (AT_FDCWD, file.toRawUTF8(), times, 0), 0);
          },
          1 },
        { "replaced by a file moved over it", [&]
          {
              const auto moved = home.home().getChildFile ("new moduleinfo.json");
              moved.replaceWithText (moduleInfoJson ("Bee", { "Fx|Delay" }));
              moved.setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::hours (2));
              ASSERT_EQ (std::rename (moved.getFullPathName().toRawUTF8(), beta.getChildFile (kContentsInfo).getFullPathName().toRawUTF8()), 0);
          },
          1 },
        { "a file added", [&]
          { writeInstalled (gamma, kContentsInfo, moduleInfoJson ("Gee", { "Fx|Modulation" })); },
          1 },
        { "a file taken out", [&]
          { ASSERT_TRUE (delta.getChildFile (kResourcesInfo).deleteFile()); },
          1 },
        { "a bundle removed", [&]
          { ASSERT_TRUE (beta.deleteRecursively()); },
          0 },
        { "a bundle installed", [&]
          { writeInstalled (makeBundle (vst3.getChildFile ("Acme"), "Epsilon"), kResourcesInfo, moduleInfoJson ("Acme", { "Fx|Dither" })); },
          1 },
        { "nothing changed again", [] {}, 0 },
    };

    auto before = listingOf (buildIn (vst3, nullptr));

    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.what);
        // The cache's thread searches too, after a click: done before the change.
        ASSERT_TRUE (cache.waitUntilWatching (20000));
        step.change();
        const auto readBefore = cache.getNumBundlesRead();
        const auto listing = listingOf (buildIn (vst3, &cache));

        EXPECT_EQ (cache.getNumBundlesRead() - readBefore, step.bundlesRead);
        EXPECT_EQ (listing, listingOf (buildIn (vst3, nullptr)));
        EXPECT_EQ (listing != before, step.bundlesRead > 0 || juce::String (step.what).contains ("removed"));
        before = listing;
    }
}

TEST (BundleCache, TheProductsBuildKeepsWhatItReadForTheNextClick)
{
    TemporaryHome home;

    for (const auto* name : { "Echo", "Verb", "Comp" })
        writeInstalled (makeBundle (home.vst3(), name), kResourcesInfo, moduleInfoJson ("Acme", { "Fx|Delay" }));

    // The manager owns the format it is given, so the bare new is not a leak.
    juce::AudioPluginFormatManager formats;
    formats.addFormat (new Vst3FormatIn (home.vst3()));
    // The shared cache lives as long as the process and other tests may have used it, so reads are
    // counted from here.
    const auto readBefore = BundleCache::shared().getNumBundlesRead();

    const auto first = listingOf (buildCatalogue (formats));
    EXPECT_EQ (BundleCache::shared().getNumBundlesRead() - readBefore, 3);
    // The second build must give the same listing with the difference still at 3, so nothing was
    // read twice.
    EXPECT_EQ (listingOf (buildCatalogue (formats)), first);
    EXPECT_EQ (BundleCache::shared().getNumBundlesRead() - readBefore, 3);
}

TEST (BundleCache, FilesWrittenMomentsAgoAreReadAgainUntilTheirTimesCanBeTrusted)
{
    TemporaryHome home;
    const auto bundle = makeBundle (home.vst3(), "Fresh");
    writeModuleInfo (bundle, kContentsInfo, moduleInfoJson ("Acme", { "Fx|EQ" }));

    // A second write within the file system's time granularity would change nothing
    // the stat shows, so the cache cannot keep what it read of such a file yet.
    BundleCache cache;
    // Both builds read the fresh file, which gives 2 reads for one bundle.
    buildIn (home.vst3(), &cache);
    buildIn (home.vst3(), &cache);
    EXPECT_EQ (cache.getNumBundlesRead(), 2);

    // The new time makes the next build read once more, and this time the result is kept: 2 + 1 =
    // 3, with the fourth build adding none.
    bundle.getChildFile (kContentsInfo).setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::hours (1));
    buildIn (home.vst3(), &cache);
    buildIn (home.vst3(), &cache);
    EXPECT_EQ (cache.getNumBundlesRead(), 3);
}

TEST (BundleCache, InstancesBuildingAtOnceFromOtherFoldersShareOneCache)
{
    TemporaryHome home;
    const juce::File folders[] = { home.home().getChildFile ("one"), home.home().getChildFile ("two") };

    for (int i = 0; i < 20; ++i)
        for (const auto& folder : folders)
            writeInstalled (makeBundle (folder, folder.getFileName() + " " + juce::String (i)), kContentsInfo,
                            moduleInfoJson ("Maker " + juce::String (i % 3), { i % 2 == 0 ? "Fx|EQ" : "Fx|Delay" }));

    BundleCache cache;
    std::vector<std::thread> threads;
    std::array<int, 2> mismatches {};

    for (size_t f = 0; f < 2; ++f)
        threads.emplace_back ([&, f]
                              {
                                  const auto expected = listingOf (buildIn (folders[f], nullptr));

                                  for (int round = 0; round < 10; ++round)
                                      mismatches[f] += listingOf (buildIn (folders[f], &cache)) != expected ? 1 : 0; });

    for (auto& thread : threads)
        thread.join();

    EXPECT_EQ (mismatches, (std::array<int, 2> {}));

    // Each folder's bundles were read once, the other folder's search notwithstanding.
    EXPECT_EQ (cache.getNumBundlesRead(), 40);
    buildIn (folders[0], &cache);
    buildIn (folders[1], &cache);
    EXPECT_EQ (cache.getNumBundlesRead(), 40);
}
/** Clicks until the cache has watched the folder; true when the click after that was
    answered from the watches, with what a search of the disk finds. */
bool answersFromItsWatches (BundleCache& cache, const juce::File& folder)
{
    buildIn (folder, &cache);

    if (! cache.waitUntilWatching (20000))
        return false;

    const auto answered = cache.getNumUnchangedAnswers();
    const auto listing = listingOf (buildIn (folder, &cache));
    return cache.getNumUnchangedAnswers() == answered + 1 && listing == listingOf (buildIn (folder, nullptr));
}

TEST (BundleCache, AChangeInAWatchedFolderIsSeenAtTheNextClick)
{
    struct Case
    {
        const char* what;
        std::function<void (const juce::File& vst3, const juce::File& elsewhere)> change;
    };

    const auto rewriteInPlace = [] (const juce::File& file, const juce::String& text)
    {
        struct stat before = {};
        ASSERT_EQ (stat (file.getFullPathName().toRawUTF8(), &before), 0);
        ASSERT_TRUE (file.replaceWithText (text));
        const struct timespec times[2] = { before.st_atim, before.st_mtim };
        ASSERT_EQ (utimensat (AT_FDCWD, file.getFullPathName().toRawUTF8(), times, 0), 0);
    };

    const Case cases[] = {
        { "a bundle installed beside the others", [] (const juce::File& vst3, const juce::File&)
          { writeInstalled (makeBundle (vst3.getChildFile ("Acme"), "Epsilon"), kResourcesInfo, moduleInfoJson ("Acme", { "Fx|Dither" })); } },
        { "a bundle installed in a new maker's folder", [] (const juce::File& vst3, const juce::File&)
          { writeInstalled (makeBundle (vst3.getChildFile ("Newco/Series"), "Zeta"), kContentsInfo, moduleInfoJson ("Newco", { "Fx|EQ" })); } },
        { "a bundle removed", [] (const juce::File& vst3, const juce::File&)
          { ASSERT_TRUE (vst3.getChildFile ("Acme/Beta.vst3").deleteRecursively()); } },
        { "a bundle renamed", [] (const juce::File& vst3, const juce::File&)
          { ASSERT_TRUE (vst3.getChildFile ("Alpha.vst3").moveFileTo (vst3.getChildFile ("Alpha Two.vst3"))); } },
        { "a file rewritten in place, same size, its time put back", [&] (const juce::File& vst3, const juce::File&)
          { rewriteInPlace (vst3.getChildFile ("Alpha.vst3").getChildFile (kResourcesInfo), moduleInfoJson ("Acmf", { "Fx|EQ" })); } },
        { "a file added to a bundle that had none", [] (const juce::File& vst3, const juce::File&)
          { writeInstalled (vst3.getChildFile ("Gamma.vst3"), kContentsInfo, moduleInfoJson ("Gee", { "Fx|Modulation" })); } },
        { "a Resources folder added beside a Contents file", [] (const juce::File& vst3, const juce::File&)
          { writeInstalled (vst3.getChildFile ("Acme/Beta.vst3"), kResourcesInfo, moduleInfoJson ("Bee", { "Fx|Reverb" })); } },
        { "a file taken out", [] (const juce::File& vst3, const juce::File&)
          { ASSERT_TRUE (vst3.getChildFile ("Delta.vst3").getChildFile (kResourcesInfo).deleteFile()); } },
        // No watch of the bundle sees a linked file change: it is stamped at every click.
        { "a linked file changed where it lies", [&] (const juce::File&, const juce::File& elsewhere)
          { rewriteInPlace (elsewhere.getChildFile ("moduleinfo.json"), moduleInfoJson ("Eta", { "Fx|EQ" })); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        TemporaryHome home;
        const auto vst3 = home.vst3();
        const auto elsewhere = home.home().getChildFile ("elsewhere");
        writeInstalled (makeBundle (vst3, "Alpha"), kResourcesInfo, moduleInfoJson ("Acme", { "Fx|EQ" }));
        writeInstalled (makeBundle (vst3.getChildFile ("Acme"), "Beta"), kContentsInfo, moduleInfoJson ("Acme", { "Fx|Delay" }));
        makeBundle (vst3, "Gamma");
        writeInstalled (makeBundle (vst3, "Delta"), kResourcesInfo, moduleInfoJson ("Dee", { "Fx|Reverb" }));
        writeInstalled (makeBundle (vst3, "Delta"), kContentsInfo, moduleInfoJson ("Not Used", { "Fx|Dynamics" }));
        elsewhere.createDirectory();
        elsewhere.getChildFile ("moduleinfo.json").replaceWithText (moduleInfoJson ("Ete", { "Fx|EQ" }));
        elsewhere.getChildFile ("moduleinfo.json").setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::hours (1));
        ASSERT_TRUE (elsewhere.getChildFile ("moduleinfo.json").createSymbolicLink (makeBundle (vst3, "Linked").getChildFile (kContentsInfo), false));

        BundleCache cache;
        ASSERT_TRUE (answersFromItsWatches (cache, vst3));
        const auto before = listingOf (buildIn (vst3, nullptr));
        const auto answered = cache.getNumUnchangedAnswers();

        c.change (vst3, elsewhere);
        const auto listing = listingOf (buildIn (vst3, &cache));
        EXPECT_EQ (cache.getNumUnchangedAnswers(), answered) << "the change was not seen";
        EXPECT_EQ (listing, listingOf (buildIn (vst3, nullptr)));
        EXPECT_NE (listing, before);

        // Watched again after the change, the next clicks answer from the watches.
        EXPECT_TRUE (answersFromItsWatches (cache, vst3));
    }
}

TEST (BundleCache, ASearchFolderMadeAfterTheFirstClicksIsSeen)
{
    TemporaryHome home;
    const auto vst3 = home.home().getChildFile ("not yet/.vst3");
    BundleCache cache;
    ASSERT_TRUE (answersFromItsWatches (cache, vst3));
    EXPECT_TRUE (buildIn (vst3, &cache).entries.empty());

    writeInstalled (makeBundle (vst3, "Late"), kContentsInfo, moduleInfoJson ("Acme", { "Fx|EQ" }));
    const auto catalogue = buildIn (vst3, &cache);
    ASSERT_EQ (catalogue.entries.size(), 1u);
    EXPECT_EQ (catalogue.entries[0].name, "Late");
    EXPECT_TRUE (answersFromItsWatches (cache, vst3));
}
} // namespace
