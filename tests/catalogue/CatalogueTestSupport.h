#pragma once

#include "catalogue/Catalogue.h"
#include "catalogue/Lv2Registry.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdlib>
#include <optional>
#include <thread>
#include <unistd.h>

namespace varnel::test
{
/** Points HOME, XDG_CONFIG_HOME and XDG_CACHE_HOME at a fresh temporary folder for the
    life of the object, so discovery, the memory file and the LV2 cache see only what a
    test puts there. */
class TemporaryHome
{
public:
    TemporaryHome()
    {
        folder.createDirectory();
        oldHome = get ("HOME");
        oldConfig = get ("XDG_CONFIG_HOME");
        oldCache = get ("XDG_CACHE_HOME");
        setenv ("HOME", folder.getFullPathName().toRawUTF8(), 1);
        setenv ("XDG_CONFIG_HOME", config().getFullPathName().toRawUTF8(), 1);
        setenv ("XDG_CACHE_HOME", cache().getFullPathName().toRawUTF8(), 1);
    }

    ~TemporaryHome()
    {
        restore ("HOME", oldHome);
        restore ("XDG_CONFIG_HOME", oldConfig);
        restore ("XDG_CACHE_HOME", oldCache);
        folder.deleteRecursively();
    }

    juce::File home() const { return folder; }
    juce::File config() const { return folder.getChildFile ("config"); }
    juce::File cache() const { return folder.getChildFile ("cache"); }
    juce::File vst3() const { return folder.getChildFile (".vst3"); }

private:
    static std::optional<std::string> get (const char* name)
    {
        if (const auto* value = std::getenv (name))
            return std::string (value);

        return {};
    }

    static void restore (const char* name, const std::optional<std::string>& value)
    {
        if (value)
            setenv (name, value->c_str(), 1);
        else
            unsetenv (name);
    }

    juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getNonexistentChildFile ("varnel-home-" + juce::String ((int) getpid()), "");
    std::optional<std::string> oldHome, oldConfig, oldCache;
};

/** Sets an environment variable for the life of the object, or unsets it (null). */
class ScopedVariable
{
public:
    ScopedVariable (const char* nameIn, const char* value)
        : name (nameIn)
    {
        if (const auto* old = std::getenv (name))
            previous = old;

        if (value != nullptr)
            setenv (name, value, 1);
        else
            unsetenv (name);
    }

    ~ScopedVariable()
    {
        if (previous)
            setenv (name, previous->c_str(), 1);
        else
            unsetenv (name);
    }

private:
    const char* name;
    std::optional<std::string> previous;
};

/** The registry's read as a tool makes it: on a thread of its own, since a read may take
    seconds and so never runs on the message thread. */
inline std::shared_ptr<const Lv2Registry::Plugins> readOnAToolThread (Lv2Registry& registry, const juce::FileSearchPath& locations)
{
    std::shared_ptr<const Lv2Registry::Plugins> plugins;
    std::thread ([&]
                 { plugins = registry.read (locations); })
        .join();
    return plugins;
}

/** The real VST3 format, searching only a folder of the test's own instead of the
    machine's plug-in folders, so what is installed there plays no part. */
class Vst3FormatIn : public juce::VST3PluginFormat
{
public:
    explicit Vst3FormatIn (const juce::File& folderIn)
        : folder (folderIn)
    {
    }

    juce::FileSearchPath getDefaultLocationsToSearch() override { return juce::FileSearchPath (folder.getFullPathName()); }

private:
    juce::File folder;
};

/** Makes a VST3 bundle folder (the parent folders too) and returns it. */
inline juce::File makeBundle (const juce::File& folder, const juce::String& name)
{
    const auto bundle = folder.getChildFile (name + ".vst3");
    bundle.getChildFile ("Contents").createDirectory();
    return bundle;
}

inline void writeModuleInfo (const juce::File& bundle, const char* relativePath, const juce::String& text)
{
    const auto file = bundle.getChildFile (relativePath);
    file.getParentDirectory().createDirectory();
    file.replaceWithText (text);
}

constexpr const char* kResourcesInfo = "Contents/Resources/moduleinfo.json";
constexpr const char* kContentsInfo = "Contents/moduleinfo.json";

/** A moduleinfo.json with a vendor and one class holding the given sub categories. */
inline juce::String moduleInfoJson (const juce::String& vendor, const juce::StringArray& subCategories)
{
    juce::StringArray quoted;

    for (const auto& s : subCategories)
        quoted.add (s.quoted());

    return "{\n  \"Name\": \"x\",\n  \"Factory Info\": { \"Vendor\": " + vendor.quoted() + " },\n"
                                                                                           "  \"Classes\": [ { \"Name\": \"x\", \"Sub Categories\": [ " +
           quoted.joinIntoString (", ") + " ] } ]\n}\n";
}

/** A bundle of metadata only, as an LV2 plug-in installs it. */
inline void writeLv2Bundle (const juce::File& bundle, const juce::String& uri, const juce::String& description)
{
    bundle.createDirectory();
    bundle.getChildFile ("manifest.ttl").replaceWithText ("@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
                                                          "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
                                                          "<" +
                                                          uri + "> a lv2:Plugin ; lv2:binary <plugin.so> ; rdfs:seeAlso <plugin.ttl> .\n");
    bundle.getChildFile ("plugin.ttl").replaceWithText ("@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
                                                        "@prefix doap: <http://usefulinc.com/ns/doap#> .\n"
                                                        "@prefix foaf: <http://xmlns.com/foaf/0.1/> .\n"
                                                        "<" +
                                                        uri + "> " + description + " .\n");
}

/** An audio input and output, which make an LV2 plug-in an effect. */
const juce::String kLv2AudioPorts (" lv2:port [ a lv2:AudioPort, lv2:InputPort ; lv2:index 0 ; lv2:symbol \"in\" ; lv2:name \"In\" ] ,"
                                   " [ a lv2:AudioPort, lv2:OutputPort ; lv2:index 1 ; lv2:symbol \"out\" ; lv2:name \"Out\" ] ");

/** The names filed under a category of a group, in list order. */
inline std::vector<juce::String> namesIn (const Catalogue::Group& group, const char* category)
{
    std::vector<juce::String> names;

    if (const auto found = group.byCategory.find (category); found != group.byCategory.end())
        for (const auto& item : found->second)
            names.push_back (item.first);

    return names;
}

/** The categories under which an item ID is filed in a group. */
inline std::set<juce::String> categoriesOf (const Catalogue::Group& group, int itemId)
{
    std::set<juce::String> categories;

    for (const auto& [category, list] : group.byCategory)
        for (const auto& item : list)
            if (item.second == itemId)
                categories.insert (category);

    return categories;
}

/** The 1-based item ID of the entry with this identifier, 0 when not listed. */
inline int itemIdOf (const Catalogue& catalogue, const juce::String& fileOrIdentifier)
{
    for (size_t i = 0; i < catalogue.entries.size(); ++i)
        if (catalogue.entries[i].fileOrIdentifier == fileOrIdentifier)
            return (int) i + 1;

    return 0;
}
/** Every list of the group is what a stable sort by natural name order, ignoring case,
    makes of it in the order its plug-ins were found (item ID order). */
inline void expectSortedByName (const Catalogue::Group& group)
{
    for (const auto* lists : { &group.byCategory, &group.byMaker })
    {
        for (const auto& [heading, list] : *lists)
        {
            auto expected = list;
            std::sort (expected.begin(), expected.end(), [] (const auto& a, const auto& b)
                       { return a.second < b.second; });
            std::stable_sort (expected.begin(), expected.end(), [] (const auto& a, const auto& b)
                              { return a.first.compareNatural (b.first, false) < 0; });
            EXPECT_EQ (list, expected) << heading;
        }
    }
}

/** How one plug-in should be listed: its entry, its categories and its maker. */
struct Listed
{
    juce::String fileOrIdentifier;
    juce::String name;
    juce::String maker;
    std::set<juce::String> categories;
};

inline void expectListed (const Catalogue& catalogue, const Catalogue::Group& group, const juce::String& formatName, const Listed& expected)
{
    SCOPED_TRACE (expected.fileOrIdentifier);
    const auto id = itemIdOf (catalogue, expected.fileOrIdentifier);
    ASSERT_GT (id, 0);

    const auto& entry = catalogue.entries[(size_t) id - 1];
    EXPECT_EQ (entry.formatName, formatName);
    EXPECT_EQ (entry.name, expected.name);
    EXPECT_EQ (categoriesOf (group, id), expected.categories);

    ASSERT_EQ (group.byMaker.count (expected.maker), 1u);
    const auto& byMaker = group.byMaker.at (expected.maker);
    EXPECT_NE (std::find (byMaker.begin(), byMaker.end(), std::make_pair (expected.name, id)), byMaker.end());
}
} // namespace varnel::test
