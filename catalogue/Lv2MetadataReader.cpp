/*
 * Loads LV2 bundles into a lilv world and turns their plug-ins into registry entries grouped by
 * bundle path. A Reader serves one read: its constructor loads the manifests, and one walk over
 * the plug-ins then describes the wanted ones. One route takes a whole search path and can be
 * stopped between plug-ins. The other loads listed bundles one by one, reports each step before
 * taking it, and checks the size and kind of files before lilv opens them. Without the LV2 hosting
 * module both routes give an empty result.
 */
#include "Lv2MetadataReader.h"

#include "Lv2Classes.h"

#if JUCE_PLUGINHOST_LV2
// The framework's own copy of lilv, compiled into its hosting module.
#include <lilv/lilv.h>
#endif

#include <sys/stat.h>

namespace varnel
{
namespace
{
#if JUCE_PLUGINHOST_LV2
/** Far above any real Turtle file (the largest Debian installs are a few MB). */
constexpr off_t kMaxTurtleBytes = 64 << 20;

// Missing is kept apart from refused because a missing file does not count against its bundle: a
// bundle without a manifest is passed over silently, and an absent data file does not stop a
// description.
enum class TurtleFile
{
    missing,
    readable,
    refused
};

/** Whether lilv may open the file: a pipe or a device would never end. Links are
    followed, as lilv follows them. */
TurtleFile checkTurtle (const char* path)
{
    struct stat info = {};

    if (stat (path, &info) != 0)
        return TurtleFile::missing;

    // The kind has to be tested as well as the size, since a pipe or device can report a size of
    // 0. A regular file of exactly 67108864 bytes (64 << 20) still passes; one byte more is
    // refused.
    return S_ISREG (info.st_mode) && info.st_size <= kMaxTurtleBytes ? TurtleFile::readable : TurtleFile::refused;
}

/** Whether all the data files lilv reads to describe the plug-in may be opened. */
bool dataFilesReadable (const LilvPlugin* plugin)
{
    const auto* uris = lilv_plugin_get_data_uris (plugin);

    LILV_FOREACH (nodes, it, uris)
    {
        auto* path = lilv_file_uri_parse (lilv_node_as_uri (lilv_nodes_get (uris, it)), nullptr);

        // A URI that does not name a local file has no path to check and is passed over.
        if (path == nullptr)
            continue;

        const auto check = checkTurtle (path);
        lilv_free (path);

        if (check == TurtleFile::refused)
            return false;
    }

    return true;
}

// Takes ownership of the node and frees it. No node, or one without text, gives an empty string,
// as does text of spaces alone, so describe() can test for emptiness to move on to its next
// source.
juce::String takeText (LilvNode* node)
{
    juce::String text;

    if (node != nullptr)
    {
        if (const auto* raw = lilv_node_as_string (node))
            text = juce::String::fromUTF8 (raw).trim();

        lilv_node_free (node);
    }

    return text;
}

// Lists the type and then its ancestors, from special to general. Parents come from the classes
// lilv has loaded; from the first class it does not know, the built-in core table takes over for
// the rest. Two classes that name each other as parent end after 16 steps, with 17 entries.
juce::StringArray classChain (const LilvPluginClasses* classes, const LilvNode* type)
{
    juce::StringArray chain { juce::String::fromUTF8 (lilv_node_as_uri (type)) };
    const auto* current = lilv_plugin_classes_get_by_uri (classes, type);

    // Metadata may be circular; a real hierarchy is a few levels deep.
    for (int depth = 0; depth < 16; ++depth)
    {
        if (current != nullptr)
        {
            const auto* parent = lilv_plugin_class_get_parent_uri (current);

            if (parent == nullptr)
                break;

            chain.add (juce::String::fromUTF8 (lilv_node_as_uri (parent)));
            current = lilv_plugin_classes_get_by_uri (classes, parent);
            continue;
        }

        const auto parent = lv2Classes::coreParentOf (chain[chain.size() - 1]);

        if (! parent)
            break;

        chain.add (*parent);
    }

    return chain;
}

class Reader
{
public:
    explicit Reader (const juce::FileSearchPath& locations)
        : world (lilv_world_new())
    {
        juce::StringArray paths;

        for (int i = 0; i < locations.getNumPaths(); ++i)
            paths.add (locations[i].getFullPathName());

        // The path must be set before the load, which is when lilv looks at it.
        setPath (paths.joinIntoString (":"));

        // Reads manifests and class definitions only; a plug-in's own data is read
        // when it is first asked about.
        lilv_world_load_all (world);
        makeNodes();
    }

    /** The bundles' manifests read one by one, then what lilv makes of them all. */
    Reader (const std::vector<juce::String>& bundles, const Lv2ReadProgress& progress)
        : world (lilv_world_new())
    {
        for (size_t i = 0; i < bundles.size(); ++i)
        {
            if (progress.loading)
                progress.loading (i);

            // lilv resolves the manifest against the bundle's URI, so without the closing
            // separator it would look in the parent folder.
            const auto folder = juce::File::addTrailingSeparator (bundles[i]);
            const auto check = checkTurtle ((folder + "manifest.ttl").toRawUTF8());

            if (check == TurtleFile::refused && progress.refused)
                progress.refused (i);

            // This skips refused bundles too, whether or not a callback was there to be told.
            // Neither kind gets an entry in bundleIndex.
            if (check != TurtleFile::readable)
                continue;

            auto* uri = lilv_new_file_uri (world, nullptr, folder.toRawUTF8());
            lilv_world_load_bundle (world, uri);
            lilv_node_free (uri);
            bundleIndex[juce::File (bundles[i]).getFullPathName()] = i;
        }

        // With an empty path this finds no more bundles, but reads the specifications
        // and class definitions of those loaded, as a read of the whole path does.
        setPath ({});
        lilv_world_load_all (world);
        makeNodes();
    }

    ~Reader()
    {
        // The nodes belong to the world, so they go before it does.
        for (auto* node : { rdfType, doapName, audioPort, inputPort })
            lilv_node_free (node);

        lilv_world_free (world);
    }

    /** The plug-ins of the given bundles, by bundle path and URI; nothing when asked
        to stop. Each plug-in's data files are parsed when it is described. */
    std::optional<Lv2BundlePlugins> read (const std::set<juce::String>& bundlePaths,
                                          const std::atomic<bool>& stopping,
                                          const Lv2Registry::PluginReadHook& afterEachPlugin)
    {
        Lv2BundlePlugins result;
        const auto* plugins = lilv_world_get_all_plugins (world);

        LILV_FOREACH (plugins, it, plugins)
        {
            // Stopping drops what was read so far. The flag is looked at before each plug-in, so a
            // stop raised while the last one is handled still returns the full result.
            if (stopping)
                return {};

            const auto* plugin = lilv_plugins_get (plugins, it);
            const auto bundle = bundlePathOf (plugin);

            if (bundlePaths.count (bundle) == 0)
                continue;

            result[bundle][juce::String::fromUTF8 (lilv_node_as_uri (lilv_plugin_get_uri (plugin)))] = describe (plugin);

            if (afterEachPlugin)
                afterEachPlugin (stopping);
        }

        return result;
    }

    // Depends on bundleIndex, which the constructor taking a bundle list fills. Bundles that are
    // loaded but not wanted are passed over without a report.
    Lv2BundlePlugins readInOrder (const std::set<juce::String>& wanted, const Lv2ReadProgress& progress)
    {
        Lv2BundlePlugins result;
        std::set<juce::String> refused;
        const auto* plugins = lilv_world_get_all_plugins (world);

        LILV_FOREACH (plugins, it, plugins)
        {
            const auto* plugin = lilv_plugins_get (plugins, it);
            const auto bundle = bundlePathOf (plugin);
            const auto index = bundleIndex.find (bundle);

            if (wanted.count (bundle) == 0 || index == bundleIndex.end() || refused.count (bundle) != 0)
                continue;

            // Reported before the data files are touched, so that if lilv crashes or hangs on
            // them, the last report names the bundle at fault. A bundle with three plug-ins is
            // reported up to three times.
            if (progress.describing)
                progress.describing (index->second);

            if (! dataFilesReadable (plugin))
            {
                if (progress.refused)
                    progress.refused (index->second);

                // A bundle is kept whole or not at all. If the second of three plug-ins has a
                // refused file, the first is erased here and the third is skipped by the test
                // above, so the refusal is reported once.
                refused.insert (bundle);
                result.erase (bundle);
                continue;
            }

            result[bundle][juce::String::fromUTF8 (lilv_node_as_uri (lilv_plugin_get_uri (plugin)))] = describe (plugin);
        }

        return result;
    }

private:
    // Left unset, lilv would fall back on the LV2_PATH variable or its built-in default, so even
    // an empty path has to be set.
    void setPath (const juce::String& path)
    {
        auto* node = lilv_new_string (world, path.toRawUTF8());
        lilv_world_set_option (world, LILV_OPTION_LV2_PATH, node);
        lilv_node_free (node);
    }

    void makeNodes()
    {
        rdfType = lilv_new_uri (world, LILV_NS_RDF "type");
        doapName = lilv_new_uri (world, LILV_NS_DOAP "name");
        audioPort = lilv_new_uri (world, LILV_NS_LV2 "AudioPort");
        inputPort = lilv_new_uri (world, LILV_NS_LV2 "InputPort");
    }

    // Passing through juce::File drops the closing separator, so a URI ending in /x.lv2/ gives a
    // path ending in /x.lv2, the form used for the keys of bundleIndex. A bundle that is not a
    // local file gives an empty path.
    static juce::String bundlePathOf (const LilvPlugin* plugin)
    {
        auto* path = lilv_file_uri_parse (lilv_node_as_uri (lilv_plugin_get_bundle_uri (plugin)), nullptr);

        if (path == nullptr)
            return {};

        const auto result = juce::File (juce::String::fromUTF8 (path)).getFullPathName();
        lilv_free (path);
        return result;
    }

    // The maker is the author's name, else the name of the plug-in's project, else "Other", so it
    // does not end up empty.
    Lv2Registry::Plugin describe (const LilvPlugin* plugin) const
    {
        Lv2Registry::Plugin result;
        result.name = takeText (lilv_plugin_get_name (plugin));
        result.maker = takeText (lilv_plugin_get_author_name (plugin));

        if (result.maker.isEmpty())
        {
            if (auto* project = lilv_plugin_get_project (plugin))
            {
                result.maker = takeText (lilv_world_get (world, project, doapName, nullptr));
                lilv_node_free (project);
            }
        }

        if (result.maker.isEmpty())
            result.maker = "Other";

        bool isGenerator = false;
        const auto* classes = lilv_world_get_plugin_classes (world);

        std::vector<juce::StringArray> chains;

        if (auto* types = lilv_plugin_get_value (plugin, rdfType))
        {
            LILV_FOREACH (nodes, it, types)
            {
                const auto* type = lilv_nodes_get (types, it);

                // A type without a URI has no class to follow. The chains copy their text, so the
                // type nodes can be freed right after the loop.
                if (lilv_node_is_uri (type))
                    chains.push_back (classChain (classes, type));
            }

            lilv_nodes_free (types);
        }

        for (const auto& chain : chains)
            isGenerator = isGenerator || chain.contains (juce::String (lv2Classes::kCore) + "GeneratorPlugin") || chain.contains (juce::String (lv2Classes::kCore) + "InstrumentPlugin");

        result.hints = lv2Classes::hintsForChains (chains);

        // Counts ports that are both audio and input; the null ends the argument list. An
        // instrument with two audio inputs is not an effect, nor is a plug-in with no audio input,
        // such as one that handles MIDI alone.
        const auto audioInputs = lilv_plugin_get_num_ports_of_class (plugin, audioPort, inputPort, nullptr);
        result.isEffect = ! isGenerator && audioInputs > 0;
        return result;
    }

    LilvWorld* world;
    // Position of each loaded bundle in the caller's list, which is how progress names a bundle.
    std::map<juce::String, size_t> bundleIndex;
    LilvNode* rdfType = nullptr;
    LilvNode* doapName = nullptr;
    LilvNode* audioPort = nullptr;
    LilvNode* inputPort = nullptr;

    JUCE_DECLARE_NON_COPYABLE (Reader)
};
#endif
} // namespace

std::optional<Lv2BundlePlugins> readLv2Bundles (const juce::FileSearchPath& locations,
                                                const std::set<juce::String>& bundlePaths,
                                                const std::atomic<bool>& stopping,
                                                const Lv2Registry::PluginReadHook& afterEachPlugin)
{
#if JUCE_PLUGINHOST_LV2
    // With no bundle wanted, no world is made and the result is an empty map. An empty optional is
    // kept for a read that was stopped.
    if (! bundlePaths.empty())
        return Reader (locations).read (bundlePaths, stopping, afterEachPlugin);
#else
    juce::ignoreUnused (locations, bundlePaths, stopping, afterEachPlugin);
#endif
    return Lv2BundlePlugins {};
}

Lv2BundlePlugins readLv2BundlesInOrder (const std::vector<juce::String>& bundles, const std::set<juce::String>& wanted, const Lv2ReadProgress& progress)
{
#if JUCE_PLUGINHOST_LV2
    // The constructor goes through the whole list first, so every loading report comes before the
    // first describing one. The result holds copies and outlives the temporary Reader and its
    // world.
    return Reader (bundles, progress).readInOrder (wanted, progress);
#else
    juce::ignoreUnused (bundles, wanted, progress);
    return {};
#endif
}
} // namespace varnel
