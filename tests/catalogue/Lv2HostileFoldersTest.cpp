/*
 * Puts LV2 bundles that block, never end or nest too deeply in front of the registry, and helper
 * programs that misbehave behind it, then checks what the catalogue lists. Most of it works
 * through an Lv2Folder, which holds a temporary home with one good bundle and points LV2_PATH at
 * it. A test adds its trouble to that folder, makes a registry that reads through a helper, and
 * compares the names and complaints that listThroughTheCatalogue returns. A second registry on the
 * same cache file plays the next session. The last test compares the helper's reading of the
 * installed plug-ins with that of a registry given no helper.
 */
#include "CatalogueTestSupport.h"

#include "catalogue/Lv2Registry.h"

#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
using namespace varnel;
using namespace varnel::test;

const juce::File kHelper (VARNEL_HELPER_PATH);

/** Turtle that nests blank nodes this deep: far past what the LV2 library's recursive
    reader survives on a thread's stack. */
juce::String nested (int depth)
{
    juce::String text;
    // A level takes 10 characters to open and 2 to close, so 40,000 levels need 480,000 bytes,
    // reserved once instead of growing piece by piece.
    text.preallocateBytes ((size_t) depth * 12);

    // Opening every bracket before closing one is what nests them: depth 2 gives "<urn:p> [
    // <urn:p> [ ] ] ". The text has neither a subject nor a closing full stop, so it has to be put
    // inside a statement.
    for (int i = 0; i < depth; ++i)
        text << "<urn:p> [ ";

    for (int i = 0; i < depth; ++i)
        text << "] ";

    return text;
}

void writePipe (const juce::File& file)
{
    // mkfifo fails when the path exists, so a file already written there has to go first. Nobody
    // opens the pipe for writing, so a plain open for reading would wait without end.
    file.deleteFile();
    ASSERT_EQ (mkfifo (file.getFullPathName().toRawUTF8(), 0644), 0);
}

/** The LV2 group's plug-in names, and the chooser's lines about what was not read. */
struct Listed
{
    std::vector<juce::String> names;
    juce::StringArray unreadable;
};

/** The LV2 format the catalogue is given, as the product's is the framework's; made
    once, before LV2_PATH names a hostile folder, so that only the registry reads there. */
juce::LV2PluginFormat& lv2Format()
{
    static juce::LV2PluginFormat made;
    return made;
}

/** The real catalogue's listing of the LV2_PATH folders through the registry, once its
    read has finished. */
Listed listThroughTheCatalogue (Lv2Registry& registry)
{
    // The first catalogue is dropped: building it is what sets the registry reading. Only the one
    // built after the wait can hold the finished result. A registry can be listed repeatedly,
    // which is how a change within one session is tested.
    auto& lv2 = lv2Format();
    CatalogueSources sources;
    sources.lv2 = &registry;
    buildCatalogue ({ &lv2 }, sources);
    EXPECT_TRUE (registry.waitUntilRead (120000));

    const auto catalogue = buildCatalogue ({ &lv2 }, sources);
    Listed listed;
    listed.unreadable = catalogue.unreadable;

    for (const auto& entry : catalogue.entries)
        listed.names.push_back (entry.name);

    return listed;
}

Lv2Registry::Options throughHelper (const juce::File& helper, const juce::File& cacheFile, int stallTimeoutMs = 10000)
{
    Lv2Registry::Options options;
    options.cacheFile = cacheFile;
    options.helper = helper;
    options.stallTimeoutMs = stallTimeoutMs;
    return options;
}

/** A folder of LV2 bundles on LV2_PATH, in a home of its own, with one good effect. */
struct Lv2Folder
{
    // The body runs after the members below are initialised, so the folder path is ready. The good
    // bundle shows that a bad neighbour does not take readable plug-ins with it.
    Lv2Folder()
    {
        writeLv2Bundle (folder.getChildFile ("good.lv2"), "urn:varnel:good", "a lv2:Plugin, lv2:ReverbPlugin ; doap:name \"Good Verb\" ;" + kLv2AudioPorts);
    }

    juce::File cacheFile() const { return home.cache().getChildFile ("lv2.json"); }

    // The order of these members matters. The folder's path comes from the home, the format has to
    // be made before LV2_PATH is set, and the variable, declared last, is destroyed before the
    // home it points into.
    TemporaryHome home;
    juce::LV2PluginFormat& made = lv2Format();
    juce::File folder = home.home().getChildFile ("lv2");
    ScopedVariable path { "LV2_PATH", folder.getFullPathName().toRawUTF8() };
};

TEST (Lv2HostileFolders, EachCostsAFailedReadOfItsFolderAndALineNamingIt)
{
    struct Case
    {
        const char* what;
        std::function<void (const juce::File& bundle)> make;
        // The end of the expected line, after the folder's path and a colon.
        const char* reason;
    };

    const auto withData = [] (const juce::String& description)
    {
        // The description is captured by value because the argument is often a temporary, gone by
        // the time the case is run.
        return [description] (const juce::File& bundle)
        { writeLv2Bundle (bundle, "urn:varnel:hostile", description); };
    };

    const Case cases[] = {
        { "a manifest that is a pipe", [] (const juce::File& bundle)
          { bundle.createDirectory();
            writePipe (bundle.getChildFile ("manifest.ttl")); },
          "it holds a file that is not a regular file" },
        { "a manifest that links to /dev/zero", [] (const juce::File& bundle)
          { bundle.createDirectory();
            ASSERT_EQ (symlink ("/dev/zero", bundle.getChildFile ("manifest.ttl").getFullPathName().toRawUTF8()), 0); },
          "it holds a file that is not a regular file" },
        { "a data file that is a pipe", [] (const juce::File& bundle)
          { writeLv2Bundle (bundle, "urn:varnel:hostile", "a lv2:Plugin");
            // This replaces the plugin.ttl just written, so the manifest stays an ordinary file
            // and only the data file is a pipe.
            writePipe (bundle.getChildFile ("plugin.ttl")); },
          "it holds a file that is not a regular file" },
        { "a manifest nested 40,000 levels deep", [] (const juce::File& bundle)
          { bundle.createDirectory();
            // The subject in front and the full stop behind make the nested text a whole
            // statement, so depth is its only trouble.
            bundle.getChildFile ("manifest.ttl").replaceWithText ("<urn:varnel:hostile> " + nested (40000) + ".\n"); },
          "reading it crashed" },
        { "a data file nested 40,000 levels deep", withData ("a <http://lv2plug.in/ns/lv2core#Plugin> ; " + nested (40000)), "reading it crashed" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // A new home for each case keeps one case's cache file from answering for the next.
        Lv2Folder lv2;
        const auto hostile = lv2.folder.getChildFile ("hostile.lv2");
        c.make (hostile);

        Lv2Registry registry (throughHelper (kHelper, lv2.cacheFile()));
        const auto listed = listThroughTheCatalogue (registry);
        EXPECT_EQ (listed.names, std::vector<juce::String> { "Good Verb" });
        // Comparing the whole list also proves that the good folder drew no complaint.
        EXPECT_EQ (listed.unreadable, juce::StringArray { "LV2 folder " + hostile.getFullPathName() + " could not be read: " + c.reason });

        // The next session knows it from the cache file, and reads nothing again.
        Lv2Registry next (throughHelper (kHelper, lv2.cacheFile()));
        EXPECT_EQ (listThroughTheCatalogue (next).unreadable, listed.unreadable);
        EXPECT_EQ (next.getNumBundlesRead(), 0);
    }
}

TEST (Lv2HostileFolders, AFolderThatIsMendedIsReadAgain)
{
    Lv2Folder lv2;
    const auto hostile = lv2.folder.getChildFile ("mended.lv2");
    ASSERT_TRUE (hostile.createDirectory());
    writePipe (hostile.getChildFile ("manifest.ttl"));

    Lv2Registry registry (throughHelper (kHelper, lv2.cacheFile()));
    ASSERT_EQ (listThroughTheCatalogue (registry).unreadable.size(), 1);

    // The pipe goes first, since opening a pipe for writing would wait for a reader.
    hostile.getChildFile ("manifest.ttl").deleteFile();
    writeLv2Bundle (hostile, "urn:varnel:mended", "a lv2:Plugin ; doap:name \"Mended Delay\" ;" + kLv2AudioPorts);
    const auto listed = listThroughTheCatalogue (registry);
    EXPECT_EQ (listed.names, (std::vector<juce::String> { "Good Verb", "Mended Delay" }));
    EXPECT_TRUE (listed.unreadable.isEmpty()) << listed.unreadable.joinIntoString ("\n");
}

TEST (Lv2HostileFolders, AHelperThatFailsFailsTheReadAndKeepsWhatWasKnown)
{
    struct Case
    {
        const char* what;
        // The body of a shell script, or null to leave the helper's path without a file.
        const char* script;
        const char* failure;
    };

    // The first script fails at its first line, while the second gets as far as the answer and
    // breaks inside it. With exec, sleep takes the shell's place, so stopping the helper leaves no
    // child behind.
    const Case cases[] = {
        { "prints garbage", "echo 'not an answer'", "the helper's answer was not understood" },
        { "answers garbage", "echo load 0; echo answer; echo '{ nonsense'", "the helper's answer was not understood" },
        { "never ends", "exec sleep 100000", "the helper did not answer" },
        { "crashes at once", "kill -SEGV $$", "the helper failed before it read any folder" },
        { "cannot be run", nullptr, "cannot be run" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Lv2Folder lv2;

        {
            // A session with the working helper fills the cache file, and ends with this block
            // before the next one starts.
            Lv2Registry first (throughHelper (kHelper, lv2.cacheFile()));
            ASSERT_EQ (listThroughTheCatalogue (first).names, std::vector<juce::String> { "Good Verb" });
        }

        const auto broken = lv2.home.home().getChildFile ("broken-helper");

        if (c.script != nullptr)
        {
            // The line ending is given because a carriage return after /bin/sh would become part
            // of the interpreter's name.
            broken.replaceWithText (juce::String ("#!/bin/sh\n") + c.script + "\n", false, false, "\n");
            broken.setExecutePermission (true);
        }

        // A new folder makes the next session read, with the broken helper.
        writeLv2Bundle (lv2.folder.getChildFile ("new.lv2"), "urn:varnel:new", "a lv2:Plugin ; doap:name \"New Delay\" ;" + kLv2AudioPorts);
        // One second instead of ten keeps the script that never ends from slowing the test.
        Lv2Registry next (throughHelper (broken, lv2.cacheFile(), 1000));
        const auto listed = listThroughTheCatalogue (next);
        // New Delay is missing because its read failed, while Good Verb comes from the cache file.
        EXPECT_EQ (listed.names, std::vector<juce::String> { "Good Verb" });
        ASSERT_EQ (listed.unreadable.size(), 1);
        EXPECT_TRUE (listed.unreadable[0].startsWith ("LV2 plug-ins could not be read: ")) << listed.unreadable[0];
        EXPECT_TRUE (listed.unreadable[0].contains (c.failure)) << listed.unreadable[0];
    }
}

TEST (Lv2HostileFolders, TheHelperReadsWhatThisProcessReadsOfTheInstalledPlugins)
{
    TemporaryHome home;
    const ScopedVariable unset ("LV2_PATH", nullptr);
    const auto locations = Lv2Registry::searchPath();

    Lv2Registry here;
    Lv2Registry inHelper (throughHelper (kHelper, home.cache().getChildFile ("lv2.json")));
    const auto expected = readOnAToolThread (here, locations);
    const auto read = readOnAToolThread (inHelper, locations);
    // Without this, two empty readings would agree and prove nothing.
    ASSERT_GT (expected->size(), 10u) << "Debian's LV2 plug-ins are installed";
    ASSERT_EQ (read->size(), expected->size());

    for (const auto& [uri, plugin] : *expected)
    {
        SCOPED_TRACE (uri);
        ASSERT_EQ (read->count (uri), 1u);
        const auto& other = read->at (uri);
        EXPECT_EQ (other.name, plugin.name);
        EXPECT_EQ (other.maker, plugin.maker);
        EXPECT_EQ (other.hints, plugin.hints);
        EXPECT_EQ (other.isEffect, plugin.isEffect);
    }

    EXPECT_TRUE (inHelper.ask (locations).unreadable.empty());
}
} // namespace
