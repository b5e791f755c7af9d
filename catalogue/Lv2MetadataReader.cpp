#include "Lv2MetadataReader.h"

#include "Lv2Classes.h"

#if JUCE_PLUGINHOST_LV2
// The framework's own copy of lilv, compiled into its hosting module.
#include <lilv/lilv.h>
#endif

namespace varnel
{
namespace
{
#if JUCE_PLUGINHOST_LV2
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

        auto* path = lilv_new_string (world, paths.joinIntoString (":").toRawUTF8());
        lilv_world_set_option (world, LILV_OPTION_LV2_PATH, path);
        lilv_node_free (path);

        // Reads manifests and class definitions only; a plug-in's own data is read
        // when it is first asked about.
        lilv_world_load_all (world);

        rdfType = lilv_new_uri (world, LILV_NS_RDF "type");
        doapName = lilv_new_uri (world, LILV_NS_DOAP "name");
        audioPort = lilv_new_uri (world, LILV_NS_LV2 "AudioPort");
        inputPort = lilv_new_uri (world, LILV_NS_LV2 "InputPort");
    }

    ~Reader()
    {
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

private:
    static juce::String bundlePathOf (const LilvPlugin* plugin)
    {
        auto* path = lilv_file_uri_parse (lilv_node_as_uri (lilv_plugin_get_bundle_uri (plugin)), nullptr);

        if (path == nullptr)
            return {};

        const auto result = juce::File (juce::String::fromUTF8 (path)).getFullPathName();
        lilv_free (path);
        return result;
    }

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

                if (lilv_node_is_uri (type))
                    chains.push_back (classChain (classes, type));
            }

            lilv_nodes_free (types);
        }

        for (const auto& chain : chains)
            isGenerator = isGenerator || chain.contains (juce::String (lv2Classes::kCore) + "GeneratorPlugin") || chain.contains (juce::String (lv2Classes::kCore) + "InstrumentPlugin");

        result.hints = lv2Classes::hintsForChains (chains);

        const auto audioInputs = lilv_plugin_get_num_ports_of_class (plugin, audioPort, inputPort, nullptr);
        result.isEffect = ! isGenerator && audioInputs > 0;
        return result;
    }

    LilvWorld* world;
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
    if (! bundlePaths.empty())
        return Reader (locations).read (bundlePaths, stopping, afterEachPlugin);
#else
    juce::ignoreUnused (locations, bundlePaths, stopping, afterEachPlugin);
#endif
    return Lv2BundlePlugins {};
}
} // namespace varnel
