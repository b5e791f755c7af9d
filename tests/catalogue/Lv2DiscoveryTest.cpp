/*
 * Follows LV2 plug-ins from their Turtle metadata to the chooser's list: class URIs become
 * category hints, Lv2Registry reads bundles and keeps what it read, LV2_PATH selects the folders,
 * and buildCatalogue turns the result into groups and entries. Most tests write small bundles into
 * a folder of their own, while the last one uses what is installed. A registry has to finish
 * reading before a catalogue is built from it, either through readOnAToolThread or by
 * prepareCatalogue followed by waitUntilRead. The rereading tests rely on getNumBundlesRead adding
 * up over a registry's life.
 */
#include "CatalogueTestSupport.h"

#include "catalogue/Lv2Classes.h"
#include "catalogue/Lv2Registry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace
{
using namespace varnel;
using namespace varnel::test;

// The namespace of the LV2 core vocabulary; a class's full URI is this prefix with its short name
// after it.
const juce::String core ("http://lv2plug.in/ns/lv2core#");

TEST (Lv2Discovery, ClassChainsTranslateThroughTheNearestKnownClass)
{
    const std::pair<juce::StringArray, const char*> cases[] = {
        { { core + "ParaEQPlugin", core + "EQPlugin", core + "FilterPlugin", core + "Plugin" }, "EQ" },
        { { core + "LowpassPlugin", core + "FilterPlugin", core + "Plugin" }, "Filter" },
        { { core + "CompressorPlugin", core + "DynamicsPlugin", core + "Plugin" }, "Dynamics" },
        { { core + "AmplifierPlugin", core + "DynamicsPlugin", core + "Plugin" }, "Utility" },
        { { core + "EnvelopePlugin", core + "DynamicsPlugin", core + "Plugin" }, "Dynamics" },
        { { core + "PitchPlugin", core + "SpectralPlugin", core + "Plugin" }, "Pitch Shift" },
        { { core + "ReverbPlugin", core + "DelayPlugin", core + "Plugin" }, "Reverb" },
        { { core + "ReverbPlugin", core + "SimulatorPlugin", core + "Plugin" }, "Reverb" },
        { { core + "DelayPlugin", core + "Plugin" }, "Delay" },
        { { core + "PhaserPlugin", core + "ModulatorPlugin", core + "Plugin" }, "Modulation" },
        { { core + "WaveshaperPlugin", core + "DistortionPlugin", core + "Plugin" }, "Distortion" },
        { { core + "SpatialPlugin", core + "Plugin" }, "Spatial" },
        { { core + "SimulatorPlugin", core + "Plugin" }, "Simulator" },
        { { core + "AnalyserPlugin", core + "UtilityPlugin", core + "Plugin" }, "Analyser" },
        { { core + "SpectralPlugin", core + "Plugin" }, "" },
        { { "http://example.org/MyCompressor", core + "CompressorPlugin", core + "DynamicsPlugin" }, "Dynamics" },
        { { "http://example.org/NotAClass" }, "" },
    };

    for (const auto& [chain, hint] : cases)
    {
        EXPECT_EQ (lv2Classes::hintForChain (chain), hint) << chain[0];

        // Every word the table gives must be one the categorisation knows.
        if (*hint != 0)
        {
            // The name "x" suggests nothing, so only the hint can lead away from Other. A misspelt
            // word in the table would end up there. Empty hints are left out, since Other is right
            // for them.
            EXPECT_NE (Catalogue::categorise ("x", "", { hint }), std::set<varnel::Category> { varnel::Category::other }) << hint;
        }
    }
}

TEST (Lv2Discovery, EveryCoreClassHasAPlace)
{
    using varnel::Category;

    // All 39 classes of the LV2 core vocabulary, and where a plug-in that declares only
    // that class and has a name that says nothing is filed.
    const std::pair<const char*, Category> cases[] = {
        { "Plugin", Category::other },
        { "AllpassPlugin", Category::eq },
        { "BandpassPlugin", Category::eq },
        { "CombPlugin", Category::eq },
        { "FilterPlugin", Category::eq },
        { "HighpassPlugin", Category::eq },
        { "LowpassPlugin", Category::eq },
        { "EQPlugin", Category::eq },
        { "MultiEQPlugin", Category::eq },
        { "ParaEQPlugin", Category::eq },
        { "CompressorPlugin", Category::dynamics },
        { "DynamicsPlugin", Category::dynamics },
        { "EnvelopePlugin", Category::dynamics },
        { "ExpanderPlugin", Category::dynamics },
        { "GatePlugin", Category::dynamics },
        { "LimiterPlugin", Category::dynamics },
        { "PitchPlugin", Category::pitchShift },
        { "ReverbPlugin", Category::reverb },
        { "DelayPlugin", Category::delay },
        { "ChorusPlugin", Category::modulation },
        { "FlangerPlugin", Category::modulation },
        { "ModulatorPlugin", Category::modulation },
        { "PhaserPlugin", Category::modulation },
        { "DistortionPlugin", Category::harmonic },
        { "WaveshaperPlugin", Category::harmonic },
        { "SimulatorPlugin", Category::harmonic },
        { "SpatialPlugin", Category::soundField },
        { "AnalyserPlugin", Category::analysis },
        { "AmplifierPlugin", Category::utility },
        { "ConverterPlugin", Category::utility },
        { "FunctionPlugin", Category::utility },
        { "MixerPlugin", Category::utility },
        { "UtilityPlugin", Category::utility },
        // not listed as effects at all; named for completeness
        { "ConstantPlugin", Category::utility },
        { "GeneratorPlugin", Category::utility },
        { "InstrumentPlugin", Category::utility },
        { "OscillatorPlugin", Category::utility },
        { "MIDIPlugin", Category::other },
        { "SpectralPlugin", Category::other },
    };

    // Keeps the table complete: a row lost in an edit would otherwise just go untested.
    EXPECT_EQ (std::size (cases), 39u);

    for (const auto& [shortName, category] : cases)
    {
        const auto uri = core + shortName;
        // Passes the declared class alone, without its ancestors, so the hints depend on the
        // hierarchy that lv2Classes knows.
        const auto hints = lv2Classes::hintsForTypes ({ uri });
        // The whole set is compared, so a class that led to a second category as well would fail.
        EXPECT_EQ (Catalogue::categorise ("Thing", "", hints), std::set<Category> { category }) << shortName;

        // Each one reaches the root through the hierarchy kept for worlds without the
        // core bundle.
        const auto chain = lv2Classes::coreChain (uri);
        // The root comes last in a chain. If the chain were empty, juce::StringArray would answer
        // the index with an empty string, so the check fails without reading out of range.
        EXPECT_EQ (chain[chain.size() - 1], core + "Plugin") << shortName;
    }
}

TEST (Lv2Discovery, RegistryReadsNamesMakersClassesAndEffectsFromMetadata)
{
    const auto folder = juce::File::createTempFile ("lv2");
    // createTempFile merely picks a name that is free; nothing exists there until this call.
    folder.createDirectory();

    struct Case
    {
        const char* uri;
        juce::String description;
        // In order: name, maker, hints and whether it is an effect.
        Lv2Registry::Plugin expected;
    };

    // The maker comes from the maintainer's name, else from the name of the plug-in's project,
    // else it is "Other": the second case has no maintainer and gets "Project Name". Instruments
    // and generators are read with the hint "Generator" but are no effects. The last case calls
    // itself a DelayPlugin yet has a single audio port, an output, so its ports overrule its
    // class. The first case carries accented letters through the Turtle text into name and maker.
    const Case cases[] = {
        { "urn:varnel:verb", juce::String::fromUTF8 ("a lv2:Plugin, lv2:ReverbPlugin ; doap:name \"Caf\xc3\xa9 Verb\" ; doap:maintainer [ foaf:name \"J\xc3\xb6rg M\xc3\xbcller\" ] ;") + kLv2AudioPorts, { juce::String::fromUTF8 ("Caf\xc3\xa9 Verb"), juce::String::fromUTF8 ("J\xc3\xb6rg M\xc3\xbcller"), { "Reverb" }, true } },
        { "urn:varnel:project", "a lv2:Plugin, lv2:DelayPlugin, lv2:EQPlugin ; doap:name \"Echo\" ; lv2:project <urn:varnel:proj> ;" + kLv2AudioPorts + ". <urn:varnel:proj> doap:name \"Project Name\"", { "Echo", "Project Name", { "Delay", "EQ" }, true } },
        { "urn:varnel:nobody", "a lv2:Plugin ; doap:name \"Plain\" ;" + kLv2AudioPorts, { "Plain", "Other", {}, true } },
        { "urn:varnel:synth", "a lv2:Plugin, lv2:InstrumentPlugin ; doap:name \"Synth\" ;" + kLv2AudioPorts, { "Synth", "Other", { "Generator" }, false } },
        { "urn:varnel:tone", "a lv2:Plugin, lv2:GeneratorPlugin ; doap:name \"Tone\" ;" + kLv2AudioPorts, { "Tone", "Other", { "Generator" }, false } },
        { "urn:varnel:meter", "a lv2:Plugin, lv2:DelayPlugin ; doap:name \"Output Only\" ;"
                              " lv2:port [ a lv2:AudioPort, lv2:OutputPort ; lv2:index 0 ; lv2:symbol \"out\" ; lv2:name \"Out\" ]",
          { "Output Only", "Other", { "Delay" }, false } },
    };

    // Names the folder after the last part of the URI: "urn:varnel:verb" goes into verb.lv2.
    for (const auto& c : cases)
        writeLv2Bundle (folder.getChildFile (juce::String (c.uri).fromLastOccurrenceOf (":", false, false) + ".lv2"), c.uri, c.description);

    Lv2Registry registry;
    const auto plugins = readOnAToolThread (registry, juce::FileSearchPath (folder.getFullPathName()));
    // All six are in the registry, the ones that are no effects too; leaving those out is up to
    // the catalogue.
    EXPECT_EQ (plugins->size(), std::size (cases));

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.uri);
        // Fatal, because at() below throws for a missing key.
        ASSERT_EQ (plugins->count (c.uri), 1u);
        const auto& plugin = plugins->at (c.uri);
        EXPECT_EQ (plugin.name, c.expected.name);
        EXPECT_EQ (plugin.maker, c.expected.maker);
        // Sorted on a copy, as the order in which a plug-in's types come out of the metadata is
        // not part of the promise. The expected hints are therefore written in sorted order.
        auto hints = plugin.hints;
        hints.sort (false);
        EXPECT_EQ (hints, c.expected.hints);
        EXPECT_EQ (plugin.isEffect, c.expected.isEffect);
    }

    folder.deleteRecursively();
}

/** Rewrites a file in place, keeping its inode, size and modification time. */
void overwriteInPlace (const juce::File& file, const juce::String& from, const juce::String& to)
{
    // A replacement of another length would change the size, and the registry could notice the
    // change by that alone. "First" and "Fresh" both have five letters.
    ASSERT_EQ (from.length(), to.length());
    const auto text = file.loadFileAsString().replace (from, to);
    const auto time = file.getLastModificationTime();
    {
        // The block closes the stream, and so flushes it, before the old time is put back; a later
        // flush would stamp a new time.
        juce::FileOutputStream out (file);
        ASSERT_TRUE (out.openedOk());
        // JUCE opens an existing file at its end and does not cut it short, so without this step
        // the text would be appended.
        out.setPosition (0);
        // No UTF-16, no byte order mark and line ends left as they are, so the bytes differ in the
        // replaced word alone.
        out.writeText (text, false, false, nullptr);
    }
    // Setting the modification time moves the file's change time to now, and a program cannot set
    // that one back by this call. It is the trace the registry has to find.
    file.setLastModificationTime (time);
}

TEST (Lv2Discovery, RegistryRereadsOnlyBundlesWhoseFilesChanged)
{
    const auto folder = juce::File::createTempFile ("lv2");
    const juce::FileSearchPath locations (folder.getFullPathName());
    const auto one = folder.getChildFile ("one.lv2");
    const auto two = folder.getChildFile ("two.lv2");
    writeLv2Bundle (one, "urn:varnel:one", "a lv2:Plugin ; doap:name \"First\" ;" + kLv2AudioPorts);

    Lv2Registry registry;
    const auto first = readOnAToolThread (registry, locations);
    ASSERT_EQ (first->count ("urn:varnel:one"), 1u);
    EXPECT_EQ (first->at ("urn:varnel:one").name, "First");
    EXPECT_EQ (readOnAToolThread (registry, locations), first) << "nothing changed, nothing read";
    // The second read found nothing new, so the total stays at 1.
    EXPECT_EQ (registry.getNumBundlesRead(), 1);

    writeLv2Bundle (two, "urn:varnel:two", "a lv2:Plugin ; doap:name \"Second\" ;" + kLv2AudioPorts);
    const auto added = readOnAToolThread (registry, locations);
    EXPECT_EQ (added->at ("urn:varnel:one").name, "First");
    EXPECT_EQ (added->at ("urn:varnel:two").name, "Second");
    EXPECT_EQ (registry.getNumBundlesRead(), 2) << "only the new bundle is read";

    // Same inode, size and modification time: the change time still tells.
    overwriteInPlace (one.getChildFile ("plugin.ttl"), "First", "Fresh");
    // Removed in the same step as the rewrite: the total then rises from 2 to 3 for the rewritten
    // bundle alone, and dropping a bundle costs no read.
    two.deleteRecursively();
    const auto changed = readOnAToolThread (registry, locations);
    EXPECT_EQ (changed->at ("urn:varnel:one").name, "Fresh");
    // A bundle that is gone must not live on through what was kept from earlier reads.
    EXPECT_EQ (changed->count ("urn:varnel:two"), 0u);
    EXPECT_EQ (registry.getNumBundlesRead(), 3);

    folder.deleteRecursively();
}

/** Puts the times of a folder and of everything in it an hour back, as an install made
    long ago leaves them, so that the registry trusts what it listed there. */
void settle (const juce::File& folder)
{
    const auto past = juce::Time::getCurrentTime() - juce::RelativeTime::hours (1);

    // Goes through sub-folders and includes folders as entries, since adding or removing a file
    // shows in its folder's time.
    for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFilesAndDirectories))
        entry.getFile().setLastModificationTime (past);

    // The iteration yields what is inside the folder but not the folder itself.
    folder.setLastModificationTime (past);
}

TEST (Lv2Discovery, RegistryNoticesChangesInsideFoldersItListedBefore)
{
    const auto folder = juce::File::createTempFile ("lv2");
    const juce::FileSearchPath locations (folder.getFullPathName());
    const auto bundle = folder.getChildFile ("one.lv2");
    writeLv2Bundle (bundle, "urn:varnel:one", "a lv2:Plugin ; doap:name \"First\" ;" + kLv2AudioPorts);
    // Creates the presets folder along with the file, so that the changes below can also happen
    // one level down.
    bundle.getChildFile ("presets/a.ttl").create();
    // Has to come before the first read, so that the registry sees old times from the start and
    // the repeated read can rely on its listing.
    settle (folder);

    Lv2Registry registry;
    readOnAToolThread (registry, locations);
    readOnAToolThread (registry, locations);
    // Two reads but one bundle read: the second was answered from what the registry already had.
    // Without this, the counts below would prove nothing.
    ASSERT_EQ (registry.getNumBundlesRead(), 1);

    // Run in this order on the same bundle, each building on what the last one left. Rewriting
    // "First" works once, so that step has to remain the only one to touch plugin.ttl.
    const std::pair<const char*, std::function<void()>> changes[] = {
        { "a Turtle file added", [&]
          { bundle.getChildFile ("extra.ttl").replaceWithText ("# more\n"); } },
        { "a Turtle file added in a sub-folder", [&]
          { bundle.getChildFile ("presets/b.ttl").replaceWithText ("# more\n"); } },
        { "a Turtle file removed", [&]
          { ASSERT_TRUE (bundle.getChildFile ("presets/a.ttl").deleteFile()); } },
        { "a Turtle file rewritten in place, its folder untouched", [&]
          { overwriteInPlace (bundle.getChildFile ("plugin.ttl"), "First", "Fresh"); } },
    };

    for (const auto& [what, change] : changes)
    {
        SCOPED_TRACE (what);
        // Counts from where the last round ended: the first goes from 1 to 2 for the change and to
        // 3 for the settling, the second starts at 3, and the four together end at 9.
        const auto before = registry.getNumBundlesRead();
        change();
        readOnAToolThread (registry, locations);
        EXPECT_EQ (registry.getNumBundlesRead(), before + 1);

        // Makes the times old again for the next round. The first read after it sees changed times
        // and reads the bundle; the second must not.
        settle (folder);
        readOnAToolThread (registry, locations);
        readOnAToolThread (registry, locations);
        EXPECT_EQ (registry.getNumBundlesRead(), before + 2) << "settling changes the times, so it reads once";
    }

    // The last change is in the result as well, so the bundle was really parsed again and not just
    // counted.
    EXPECT_EQ (readOnAToolThread (registry, locations)->at ("urn:varnel:one").name, "Fresh");
    folder.deleteRecursively();
}

// Keeps the order, because the order of the folders is part of what is tested, and plain strings
// are readable when a comparison fails.
juce::StringArray pathsOf (const juce::FileSearchPath& path)
{
    juce::StringArray paths;

    for (int i = 0; i < path.getNumPaths(); ++i)
        paths.add (path[i].getFullPathName());

    return paths;
}

TEST (Lv2Discovery, Lv2PathChoosesTheFoldersElseTheUsualOnes)
{
    TemporaryHome home;
    const auto homePath = home.home().getFullPathName();

    {
        // The surrounding braces end this setting before the next block makes its own.
        const ScopedVariable unset ("LV2_PATH", nullptr);
        auto expected = juce::StringArray { homePath + "/.lv2", "/usr/local/lib/lv2", "/usr/lib/lv2" };
#if defined(__x86_64__)
        // On 64-bit x86 the multiarch library folder of Debian-like systems comes last.
        expected.add ("/usr/lib/x86_64-linux-gnu/lv2");
#endif
        EXPECT_EQ (pathsOf (Lv2Registry::searchPath()), expected);
    }

    {
        // Colons alone separate the entries, so the space and the semicolon stay part of the first
        // path, although a juce::FileSearchPath made from text would split at the semicolon. The
        // tilde becomes the home folder, and both the empty entry between the two colons and the
        // relative one are dropped. Five parts thus leave three paths.
        const ScopedVariable set ("LV2_PATH", "/opt/my lv2;odd:~/mine::relative/folder:/usr/lib/lv2");
        EXPECT_EQ (pathsOf (Lv2Registry::searchPath()), (juce::StringArray { "/opt/my lv2;odd", homePath + "/mine", "/usr/lib/lv2" }));
    }

    // The chooser lists what LV2_PATH holds, and nothing it leaves out.
    const auto mine = home.home().getChildFile ("my plug-ins");
    writeLv2Bundle (mine.getChildFile ("verb.lv2"), "urn:varnel:own-verb", "a lv2:Plugin, lv2:ReverbPlugin ; doap:name \"Own Verb\" ;" + kLv2AudioPorts);
    // Stays in force to the end of the test, and has to be set before searchPath() is asked below.
    const ScopedVariable set ("LV2_PATH", mine.getFullPathName().toRawUTF8());

    Lv2Registry registry;
    readOnAToolThread (registry, Lv2Registry::searchPath());

    juce::LV2PluginFormat lv2;
    CatalogueSources sources;
    sources.lv2 = &registry;
    const auto catalogue = buildCatalogue ({ &lv2 }, sources);
    ASSERT_EQ (catalogue.groups.size(), 1u);
    // Checked before the entry is used; a plug-in from the usual folders would make the count
    // larger.
    ASSERT_EQ (catalogue.entries.size(), 1u);
    expectListed (catalogue, catalogue.groups[0], "LV2", { "urn:varnel:own-verb", "Own Verb", "Other", { "Reverb" } });
}

TEST (Lv2Discovery, OwnLv2BuildIsLeftOutByItsUriWhateverItsName)
{
    TemporaryHome home;
    const auto mine = home.home().getChildFile ("lv2");
    // Stops inside the quoted name; each bundle below completes the name, closes the quote and
    // adds its ports.
    const auto effect = "a lv2:Plugin, lv2:UtilityPlugin ; doap:name \"";

    // A Turtle of its own build under another name (a host's translation, an edited
    // copy), and another plug-in with a name like its own, which stays.
    writeLv2Bundle (mine.getChildFile ("renamed.lv2"), VARNEL_LV2_URI, effect + juce::String ("Varnel M/S\" ;") + kLv2AudioPorts);
    writeLv2Bundle (mine.getChildFile ("other.lv2"), "urn:varnel:other", effect + juce::String ("Varnel M/S\" ;") + kLv2AudioPorts);
    const ScopedVariable set ("LV2_PATH", mine.getFullPathName().toRawUTF8());

    Lv2Registry registry;
    readOnAToolThread (registry, Lv2Registry::searchPath());

    juce::LV2PluginFormat lv2;
    CatalogueSources sources;
    sources.lv2 = &registry;
    const auto catalogue = buildCatalogue ({ &lv2 }, sources);
    // One of the two is left; the next check makes sure that it is the other plug-in and not the
    // own build.
    ASSERT_EQ (catalogue.entries.size(), 1u);
    EXPECT_EQ (catalogue.entries[0].fileOrIdentifier, "urn:varnel:other");
}

TEST (Lv2Discovery, InstalledPluginsAreListedWithoutInstrumentsOrMidiTools)
{
    TemporaryHome home;
    juce::AudioPluginFormatManager formats;
    formats.addFormat (new juce::LV2PluginFormat());
    // Searches the temporary home, where no bundle was put, so it adds no group and the results
    // come from LV2 alone.
    formats.addFormat (new Vst3FormatIn (home.vst3()));

    prepareCatalogue (formats);
    // prepareCatalogue only starts the read in the background. Building before it ends would give
    // a catalogue without these plug-ins, so the test waits, for two minutes at most.
    ASSERT_TRUE (Lv2Registry::shared().waitUntilRead (120000));
    const auto catalogue = buildCatalogue (formats);

    // Only the LV2 format found anything, and everything it found is named.
    ASSERT_EQ (catalogue.groups.size(), 1u);
    const auto& group = catalogue.groups[0];
    EXPECT_EQ (group.label, "LV2");

    for (const auto& entry : catalogue.entries)
    {
        EXPECT_EQ (entry.formatName, "LV2");
        EXPECT_TRUE (entry.name.isNotEmpty()) << entry.fileOrIdentifier;
        // A name equal to the URI would mean that the identifier had been used in place of a name
        // from the metadata.
        EXPECT_NE (entry.name, entry.fileOrIdentifier);
    }

    // The registry knows the plug-ins the format's own search returns, no more, and every
    // effect among them is listed.
    auto& lv2 = *formats.getFormat (0);
    const auto known = readOnAToolThread (Lv2Registry::shared(), Lv2Registry::searchPath());
    // The last argument also lets in plug-ins that must be created asynchronously; without them
    // the format could return fewer than the registry knows.
    const auto found = lv2.searchPathsForPlugins (lv2.getDefaultLocationsToSearch(), true, true);
    // Equal sizes here, together with finding each URI below, mean that neither side has a plug-in
    // the other lacks.
    EXPECT_EQ (known->size(), (size_t) found.size());

    for (const auto& uri : found)
        EXPECT_EQ (known->count (uri), 1u) << uri;

    // The registry keeps instruments and other non-effects too, so they have to be left out before
    // its count can match the catalogue's entries.
    const auto effects = std::count_if (known->begin(), known->end(), [] (const auto& plugin)
                                        { return plugin.second.isEffect; });
    EXPECT_EQ ((long) catalogue.entries.size(), (long) effects);

    // Two instruments and a MIDI tool: an id of 0 shows that the catalogue does not list them.
    for (const auto* dropped : { "http://drobilla.net/plugins/mda/JX10",
                                 "http://calf.sourceforge.net/plugins/Monosynth",
                                 "http://gareus.org/oss/lv2/midifilter#channelfilter" })
        EXPECT_EQ (itemIdOf (catalogue, dropped), 0) << dropped;

    const auto pere = juce::String::fromUTF8 (u8"Pere R\u00e0fols Soler");
    // Each row gives identifier, name, maker and the full set of categories. These come from real
    // metadata, which covers forms the small bundles above do not have, such as a maintainer with
    // accented letters or a type given in two statements.
    const Listed expected[] = {
        { "http://eq10q.sourceforge.net/eq/eq10qm", "EQ10Q Mono", pere, { "EQ" } },
        { "http://eq10q.sourceforge.net/eq/eq10qs", "EQ10Q Stereo", pere, { "EQ" } },
        { "https://github.com/michaelwillis/dragonfly-reverb", "Dragonfly Hall Reverb", "Michael Willis and Rob vd Berg", { "Reverb" } },
        { "http://drobilla.net/plugins/mda/Delay", "MDA Delay", "David Robillard", { "Delay" } },
        { "http://calf.sourceforge.net/plugins/MonoCompressor", "Calf Mono Compressor", "Calf Studio Gear", { "Dynamics" } },
        { "http://calf.sourceforge.net/plugins/RotarySpeaker", "Calf Rotary Speaker", "Calf Studio Gear", { "Modulation" } },
        // declared as two statements, "a :Plugin ; a :CompressorPlugin": the specific one counts
        { "http://plugin.org.uk/swh-plugins/sc4", "SC4", "Steve Harris", { "Dynamics" } },
        { "http://plugin.org.uk/swh-plugins/lowpass_iir", "Glame Lowpass Filter", "Steve Harris", { "EQ" } },
        { "http://drobilla.net/plugins/mda/DeEss", "MDA De-ess", "David Robillard", { "Dynamics" } },
    };

    for (const auto& e : expected)
        expectListed (catalogue, group, "LV2", e);

    // Checked on the installed plug-ins because the lists made from one or two small bundles are
    // too short to show a wrong order.
    expectSortedByName (group);
}
} // namespace
