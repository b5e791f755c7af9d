/*
 * Checks that the LV2 metadata file spares a new process from reading bundles again, and that it
 * is dropped whenever it cannot be relied on. A CacheRig holds an LV2 folder and a cache file in a
 * temporary home. Each firstRead makes a fresh registry on that file, as a new process would, and
 * returns the plug-ins with the number of bundles read; fullRead gives the same answer without the
 * file, for comparison. The tests change the folder or spoil the file between two first reads: the
 * count shows whether the file was used, the comparison whether the result is right. The last test
 * calls toText and parse directly.
 */
#include "CatalogueTestSupport.h"

#include "catalogue/Lv2MetadataCache.h"
#include "catalogue/Lv2Registry.h"

#include <gtest/gtest.h>

#include <functional>

#include <sys/stat.h>
#include <unistd.h>

namespace
{
using namespace varnel;
using namespace varnel::test;

void expectSamePlugins (const Lv2Registry::Plugins& actual, const Lv2Registry::Plugins& expected)
{
    // Equal sizes, together with finding each expected URI below, mean that neither side has a
    // plug-in the other lacks.
    ASSERT_EQ (actual.size(), expected.size());

    for (const auto& [uri, plugin] : expected)
    {
        SCOPED_TRACE (uri);
        // Checked before at(), which throws when the key is missing.
        ASSERT_EQ (actual.count (uri), 1u);
        const auto& got = actual.at (uri);
        EXPECT_EQ (got.name, plugin.name);
        EXPECT_EQ (got.maker, plugin.maker);
        EXPECT_EQ (got.hints, plugin.hints);
        EXPECT_EQ (got.isEffect, plugin.isEffect);
    }
}

/** An LV2 folder of the test's own, with hand-written bundles and links to a few of
    Debian's, and the cache file in a temporary home. */
struct CacheRig
{
    // The home has to come first: location() depends on the environment, and evaluated earlier it
    // could name the real user's cache file instead of one in here.
    TemporaryHome home;
    juce::File folder = home.home().getChildFile ("lv2");
    juce::FileSearchPath locations { folder.getFullPathName() };
    juce::File cacheFile = lv2MetadataCache::location();

    CacheRig()
    {
        // The name holds quotation marks, escaped once for Turtle and again for C++, so a real
        // read carries characters that the cache file has to escape as well.
        writeLv2Bundle (bundle ("verb"), "urn:varnel:verb", "a lv2:Plugin, lv2:ReverbPlugin ; doap:name \"Verb \\\"Hall\\\"\" ;" + kLv2AudioPorts);
        writeLv2Bundle (bundle ("synth"), "urn:varnel:synth", "a lv2:Plugin, lv2:InstrumentPlugin ; doap:name \"Synth\" ;" + kLv2AudioPorts);
        writeLv2Bundle (bundle ("echo"), "urn:varnel:echo", "a lv2:Plugin, lv2:DelayPlugin, lv2:EQPlugin ; doap:name \"Echo\" ;" + kLv2AudioPorts);

        // Debian's bundles are linked only where they are installed, so the rig has three to five
        // bundles. Tests therefore compare with numBundles() and not with a fixed number.
        for (const auto* installed : { "sc4-swh.lv2", "a-delay.lv2" })
            if (juce::File ("/usr/lib/lv2").getChildFile (installed).isDirectory())
                juce::File ("/usr/lib/lv2").getChildFile (installed).createSymbolicLink (folder.getChildFile (installed), false);
    }

    juce::File bundle (const juce::String& name) const { return folder.getChildFile (name + ".lv2"); }

    // Counted afresh at each call, so it stays right after a test adds or removes a bundle. Links
    // to folders count too.
    int numBundles() const { return folder.getNumberOfChildFiles (juce::File::findDirectories); }

    /** What a registry without the file reads. */
    Lv2Registry::Plugins fullRead() const
    {
        Lv2Registry registry;
        return *readOnAToolThread (registry, locations);
    }

    /** A new process's first read: the plug-ins and how many bundles it read. */
    std::pair<Lv2Registry::Plugins, int> firstRead() const
    {
        // The registry lives only for this call, so nothing but the cache file carries over from
        // one call to the next. The plug-ins are copied out before it goes.
        Lv2Registry registry (cacheFile);
        const auto plugins = readOnAToolThread (registry, locations);
        return { *plugins, registry.getNumBundlesRead() };
    }
};

TEST (Lv2MetadataCache, TheFileLivesInTheUserCacheFolder)
{
    const TemporaryHome home;
    const auto usual = home.home().getFullPathName() + "/.cache/Korrin Audio/Varnel LV2 plug-ins.json";
    // Only an absolute XDG_CACHE_HOME is followed. Unset, empty and relative values all fall back
    // to .cache in the home folder.
    const std::pair<const char*, juce::String> cases[] = {
        { "/var/cache/someone", "/var/cache/someone/Korrin Audio/Varnel LV2 plug-ins.json" },
        { nullptr, usual },
        { "", usual },
        { "relative/cache", usual },
    };

    for (const auto& [variable, expected] : cases)
    {
        variable != nullptr ? setenv ("XDG_CACHE_HOME", variable, 1) : unsetenv ("XDG_CACHE_HOME");
        EXPECT_EQ (lv2MetadataCache::location().getFullPathName(), expected) << (variable != nullptr ? variable : "unset");
    }
}

TEST (Lv2MetadataCache, ANewProcessReadsNoBundleWhenNothingChanged)
{
    CacheRig rig;
    // With no file at the start, the first read below has to go to the bundles and then write one.
    ASSERT_FALSE (rig.cacheFile.exists());
    // Makes sure that the file is inside the temporary home, before anything is written.
    ASSERT_EQ (rig.cacheFile.getParentDirectory().getParentDirectory(), rig.home.cache());

    const auto [written, readWriting] = rig.firstRead();
    EXPECT_EQ (readWriting, rig.numBundles());
    ASSERT_TRUE (rig.cacheFile.existsAsFile());
    const auto modified = rig.cacheFile.getLastModificationTime();

    const auto [cached, readCached] = rig.firstRead();
    EXPECT_EQ (readCached, 0);
    expectSamePlugins (cached, rig.fullRead());
    // The three hand-written bundles are there on any machine, so the comparison above was not
    // between empty sets.
    EXPECT_GE (cached.size(), 3u);
    EXPECT_EQ (rig.cacheFile.getLastModificationTime(), modified) << "nothing changed, nothing written";

    // Asked as the chooser asks: the answer is complete once the reader is done.
    Lv2Registry registry (rig.cacheFile);
    registry.startReading (rig.locations);
    ASSERT_TRUE (registry.waitUntilRead (10000));
    const auto answer = registry.ask (rig.locations);
    EXPECT_TRUE (answer.complete);
    expectSamePlugins (*answer.plugins, cached);
    EXPECT_EQ (registry.getNumBundlesRead(), 0);
}

TEST (Lv2MetadataCache, OnlyWhatChangedSinceTheFileWasWrittenIsRead)
{
    struct Case
    {
        const char* what;
        std::function<void (CacheRig&)> change;
        // How many bundles the next process should read, not how many the folder then holds.
        int bundlesRead;
    };

    const Case cases[] = {
        { "a Turtle file rewritten", [] (CacheRig& rig)
          { rig.bundle ("echo").getChildFile ("plugin.ttl").replaceWithText (rig.bundle ("echo").getChildFile ("plugin.ttl").loadFileAsString().replace ("Echo", "Echo Two")); },
          1 },
        { "a bundle added", [] (CacheRig& rig)
          { writeLv2Bundle (rig.bundle ("added"), "urn:varnel:added", "a lv2:Plugin ; doap:name \"Added\" ;" + kLv2AudioPorts); },
          1 },
        { "a bundle removed", [] (CacheRig& rig)
          { rig.bundle ("verb").deleteRecursively(); },
          0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        CacheRig rig;
        // Writes the cache file that the change is then measured against.
        rig.firstRead();
        c.change (rig);

        const auto [plugins, read] = rig.firstRead();
        EXPECT_EQ (read, c.bundlesRead);
        // This is what tests the removal: no bundle is read for it, yet the removed plug-in must
        // not come back from the file.
        expectSamePlugins (plugins, rig.fullRead());
        EXPECT_EQ (rig.firstRead().second, 0) << "the file was brought up to date";
    }
}

std::string textOf (const juce::File& file)
{
    const auto text = file.loadFileAsString();
    return text.toStdString();
}

TEST (Lv2MetadataCache, AnUnusableFileGivesAFullReadAndIsReplaced)
{
    struct Case
    {
        const char* what;
        std::function<void (CacheRig&, const std::string& good)> spoil;
    };

    // Writes the bytes exactly as given, with no conversion of line endings, so a case spoils only
    // what it means to.
    const auto write = [] (const juce::File& file, const std::string& text)
    { file.replaceWithData (text.data(), text.size()); };

    // Each of these has to be refused as a whole. Several stay well-formed JSON: the padded file
    // adds only spaces, which JSON allows at the end, so its size alone rules it out, and the one
    // for another search path still includes the rig's folder. The replacements depend on the
    // exact spelling that toText uses; should that change, they would alter nothing, and the count
    // of bundles read would show it.
    const Case cases[] = {
        { "damaged", [&] (CacheRig& rig, const std::string& good)
          { write (rig.cacheFile, good.substr (0, 40) + "\x01garbage" + good.substr (40)); } },
        { "truncated", [&] (CacheRig& rig, const std::string& good)
          { write (rig.cacheFile, good.substr (0, good.size() * 2 / 3)); } },
        { "empty", [&] (CacheRig& rig, const std::string&)
          { write (rig.cacheFile, ""); } },
        { "an array", [&] (CacheRig& rig, const std::string&)
          { write (rig.cacheFile, "[]"); } },
        { "of another version", [&] (CacheRig& rig, const std::string& good)
          { write (rig.cacheFile, juce::String (good).replace ("\"version\": " + juce::String (lv2MetadataCache::kVersion), "\"version\": 999").toStdString()); } },
        { "without a plug-in's maker", [&] (CacheRig& rig, const std::string& good)
          { write (rig.cacheFile, juce::String (good).replace (", \"maker\": \"Other\"", "").toStdString()); } },
        { "made for another search path", [&] (CacheRig& rig, const std::string& good)
          { write (rig.cacheFile, lv2MetadataCache::toText (juce::FileSearchPath ("/elsewhere;" + rig.folder.getFullPathName()), *lv2MetadataCache::parse (good, rig.locations))); } },
        { "larger than a cache can be", [&] (CacheRig& rig, const std::string& good)
          { write (rig.cacheFile, good + std::string (lv2MetadataCache::kMaxFileBytes, ' ')); } },
        { "a link to a good file elsewhere", [&] (CacheRig& rig, const std::string& good)
          {
              // The content is good and only the link is at fault. The cache file is deleted once
              // its text is safe elsewhere, and the link then takes its path.
              const auto elsewhere = rig.home.home().getChildFile ("elsewhere.json");
              write (elsewhere, good);
              rig.cacheFile.deleteFile();
              elsewhere.createSymbolicLink (rig.cacheFile, true);
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        CacheRig rig;
        rig.firstRead();
        // Taken before the file is spoiled, both as material for the case and as the text expected
        // back at the end.
        const auto good = textOf (rig.cacheFile);
        c.spoil (rig, good);

        const auto [plugins, read] = rig.firstRead();
        // Every bundle is read, so nothing is salvaged from a file that is only partly wrong.
        EXPECT_EQ (read, rig.numBundles());
        expectSamePlugins (plugins, rig.fullRead());

        // The link itself must be replaced by an ordinary file, not written through.
        EXPECT_FALSE (rig.cacheFile.isSymbolicLink());
        // The same folder has to give the same text again, so what is written may not depend on
        // the time of writing or on a chance order.
        EXPECT_EQ (textOf (rig.cacheFile), good);
        EXPECT_EQ (rig.firstRead().second, 0);
    }
}

TEST (Lv2MetadataCache, ACacheFolderThatCannotBeWrittenDoesNotStopReading)
{
    struct Case
    {
        const char* what;
        std::function<void (const juce::File& folder)> block;
    };

    // Mode 0555 lets the folder be entered and listed but not written to. In the second case a
    // plain file has the folder's name, so the folder cannot be created.
    const Case cases[] = {
        { "a read-only folder", [] (const juce::File& folder)
          { folder.createDirectory(); chmod (folder.getFullPathName().toRawUTF8(), 0555); } },
        { "a file in the folder's place", [] (const juce::File& folder)
          { folder.getParentDirectory().createDirectory(); folder.replaceWithText ("x"); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        CacheRig rig;
        const auto folder = rig.cacheFile.getParentDirectory();
        c.block (folder);
        ASSERT_TRUE (folder.exists());

        // Where the folder is only read-only, a process that may write anyway (root) does.
        const auto blocked = access (folder.getFullPathName().toRawUTF8(), W_OK) != 0;

        // The second round shows that nothing was kept from the first: a blocked process has to
        // read every bundle again, and still gets the right plug-ins.
        for (int process = 0; process < 2; ++process)
        {
            const auto [plugins, read] = rig.firstRead();
            expectSamePlugins (plugins, rig.fullRead());

            if (blocked)
            {
                EXPECT_EQ (read, rig.numBundles());
            }
        }

        if (blocked)
        {
            EXPECT_FALSE (rig.cacheFile.existsAsFile());
        }

        // Gives back write permission, so that the temporary home can be cleared away.
        chmod (folder.getFullPathName().toRawUTF8(), 0755);
    }
}

TEST (Lv2MetadataCache, TextRoundTripsWhatTheRegistryKeeps)
{
    const juce::FileSearchPath locations ("/one;/two folder");
    lv2MetadataCache::Contents contents;
    // This order is neither alphabetical nor that of the search path, so it comes back right only
    // if the text records it.
    contents.order = { "/two folder/b.lv2", "/one/a.lv2", "/one/empty.lv2", "/one/hostile.lv2" };
    // An accented letter, quotation marks, a tab and a backslash, which the text has to encode and
    // restore exactly.
    contents.bundles["/one/a.lv2"] = { "manifest.ttl|10|2|3.4|5.6\n", { { "urn:a", { juce::String::fromUTF8 ("Caf\xc3\xa9 \"Verb\"\t\\"), "Maker", { "Reverb", "EQ" }, true } } }, {} };
    // Covers several plug-ins in one bundle, a signature of two lines, and a plug-in without
    // hints.
    contents.bundles["/two folder/b.lv2"] = { "x.ttl|1|1|1.1|1.1\ny.ttl|2|2|2.2|2.2\n", { { "urn:b1", { "B1", "Other", {}, false } }, { "urn:b2", { "B2", "M", { "Delay" }, true } } }, {} };
    // A folder with no files and no plug-ins still needs its entry, or it would look new to each
    // process.
    contents.bundles["/one/empty.lv2"] = { "", {}, {} };
    // A failed read is kept with its reason beside the signature, so the folder need not be tried
    // again while it stays the same.
    contents.bundles["/one/hostile.lv2"] = { "plugin.ttl|9|9|9.9|9.9\n", {}, "reading it crashed" };

    const auto text = lv2MetadataCache::toText (locations, contents);
    const auto parsed = lv2MetadataCache::parse (text, locations);
    // Has to stop the test on failure, as the lines below dereference the result.
    ASSERT_TRUE (parsed) << text;
    EXPECT_EQ (parsed->order, contents.order);
    ASSERT_EQ (parsed->bundles.size(), contents.bundles.size());

    for (const auto& [path, bundle] : contents.bundles)
    {
        SCOPED_TRACE (path);
        ASSERT_EQ (parsed->bundles.count (path), 1u);
        EXPECT_EQ (parsed->bundles.at (path).signature, bundle.signature);
        EXPECT_EQ (parsed->bundles.at (path).unreadable, bundle.unreadable);
        expectSamePlugins (parsed->bundles.at (path).plugins, bundle.plugins);
    }

    // The search path has to match as a whole: a shorter list, the same folders in another order
    // and a longer list are each refused.
    for (const auto* other : { "/one", "/two folder;/one", "/one;/two folder;/three" })
        EXPECT_FALSE (lv2MetadataCache::parse (text, juce::FileSearchPath (other))) << other;

    // A bundle named twice is not something this program wrote.
    const auto twice = juce::String (text).replace ("/one/empty.lv2", "/one/a.lv2").toStdString();
    // The replacement changes only a path, so the text is still well-formed and the repeated name
    // is the one reason to refuse it.
    EXPECT_FALSE (lv2MetadataCache::parse (twice, locations));
}
} // namespace
