/*
 * Lists the presets that apply to an LV2 plug-in, turns one preset's port values into 0..1, and
 * writes new preset bundles. Reading goes through a lilv world built for each call, and Turtle
 * files are checked before lilv is told to load them: manifests when the world is built, a
 * plug-in's files when it is looked up, a preset's files when it is loaded. Control port ranges
 * link the two sides, since presets store plain port values while the reader hands out normalised
 * ones. Writing needs no lilv and puts the Turtle text together itself.
 */
#include "Lv2Presets.h"

#include "CheckedMutex.h"

#if JUCE_PLUGINHOST_LV2
// The framework's own copy of lilv, compiled into its hosting module.
#include <lilv/lilv.h>
#include <serd/serd.h>
#endif

#include <algorithm>
#include <sys/stat.h>
#include <memory>

namespace varnel
{
namespace
{
constexpr const char* kPresets = "http://lv2plug.in/ns/ext/presets#";
constexpr const char* kCore = "http://lv2plug.in/ns/lv2core#";
constexpr const char* kLabel = "http://www.w3.org/2000/01/rdf-schema#label";

/** A file name from a label: letters, digits and a few marks, the rest as '_'. */
juce::String fileNameFor (const juce::String& text)
{
    juce::String name;

    for (auto c : text)
        name += juce::CharacterFunctions::isLetterOrDigit (c) || c == '-' || c == '.' ? juce::String::charToString (c) : juce::String ("_");

    return name.isEmpty() ? juce::String ("preset") : name;
}

// Backslashes are doubled first; done later, that step would also double the ones added for quotes
// and line breaks. The label 5" becomes "5\"" in the file.
juce::String turtleString (const juce::String& text)
{
    return "\"" + text.replace ("\\", "\\\\").replace ("\"", "\\\"").replace ("\n", "\\n") + "\"";
}

#if JUCE_PLUGINHOST_LV2
using Node = std::unique_ptr<LilvNode, decltype (&lilv_node_free)>;
using Nodes = std::unique_ptr<LilvNodes, decltype (&lilv_nodes_free)>;

// Exactly this many levels still pass; one more is refused.
constexpr int kMaxNesting = 1000;
constexpr juce::int64 kMaxTurtleBytes = 64 * 1024 * 1024;

/** The deepest nesting of blank nodes and collections outside strings, IRIs and comments:
    the LV2 library's reader recurses at each level and would run out of stack. */
int turtleNesting (const std::string& text)
{
    int depth = 0, deepest = 0;

    for (size_t i = 0; i < text.size(); ++i)
    {
        const auto c = text[i];

        // Comments and IRIs are jumped over whole. When the closing character is absent, find
        // gives npos, and min turns that into the end of the text, which ends the loop.
        if (c == '#')
            i = std::min (text.find ('\n', i), text.size());
        else if (c == '<')
            i = std::min (text.find ('>', i), text.size());
        else if (c == '"' || c == '\'')
        {
            // Turtle strings open with one or three quotes of either kind, and a lone quote inside
            // a triple-quoted string does not close it. An empty "" is taken as a
            // single-quote-mark string that closes at once.
            const auto longQuote = text.compare (i, 3, std::string (3, c)) == 0;
            const auto close = longQuote ? std::string (3, c) : std::string (1, c);

            for (i += close.size(); i < text.size() && text.compare (i, close.size(), close) != 0; ++i)
                if (text[i] == '\\')
                    ++i;

            // Stops on the last closing quote, as the outer loop's ++i then moves past it.
            i = std::min (i + close.size() - 1, text.size());
        }
        else if (c == '[' || c == '(')
            deepest = std::max (deepest, ++depth);
        else if ((c == ']' || c == ')') && depth > 0)
            --depth;
    }

    return deepest;
}

/** Why a Turtle file cannot be given to the LV2 library, or empty when it can: it is not a
    regular file (a FIFO would hang it), is too large, nests too deep (it would crash it) or
    does not read whole (it keeps what it read of a broken file and only prints the error). */
juce::String turtleProblem (const juce::File& file)
{
    struct stat info;

    // stat follows symbolic links, so a link to a regular file passes and a dangling one counts as
    // missing.
    if (stat (file.getFullPathName().toRawUTF8(), &info) != 0)
        return "is missing";

    if (! S_ISREG (info.st_mode))
        return "is not a regular file";

    if (info.st_size > kMaxTurtleBytes)
        return "is larger than 64 MB";

    juce::MemoryBlock bytes;

    if (! file.loadFileAsData (bytes))
        return "cannot be read";

    const std::string text (static_cast<const char*> (bytes.getData()), bytes.getSize());

    // The text goes to serd as a C string, which would end at a zero byte and leave the rest
    // unchecked.
    if (text.find ('\0') != std::string::npos)
        return "is not text";

    if (turtleNesting (text) > kMaxNesting)
        return "nests more than " + juce::String (kMaxNesting) + " levels deep";

    // An error reported to the sink counts even if the reader goes on and returns success, so both
    // the flag and the status are looked at. With no statement callbacks set, the parse serves as
    // a check and keeps nothing.
    auto failed = false;
    auto* reader = serd_reader_new (SERD_TURTLE, &failed, nullptr, nullptr, nullptr, nullptr, nullptr);
    serd_reader_set_error_sink (
        reader, [] (void* handle, const SerdError*)
        {
        *static_cast<bool*> (handle) = true;
        return SERD_SUCCESS; },
        &failed);
    const auto status = serd_reader_read_string (reader, reinterpret_cast<const uint8_t*> (text.c_str()));
    serd_reader_free (reader);
    return status == SERD_SUCCESS && ! failed ? juce::String() : juce::String ("is not Turtle that reads whole");
}

/** The folders' bundles, each loaded only once its manifest passed turtleProblem; the
    others are named in `problems`. */
struct World
{
    World (const juce::FileSearchPath& folders, juce::StringArray* problems = nullptr)
    {
        for (int i = 0; i < folders.getNumPaths(); ++i)
        {
            // Bundles are the direct subfolders. Sorting them makes the load order, and so the
            // order of the problems, the same on each run.
            auto bundles = folders[i].findChildFiles (juce::File::findDirectories, false);
            bundles.sort();

            for (const auto& bundle : bundles)
            {
                const auto manifest = bundle.getChildFile ("manifest.ttl");

                // A folder without a manifest is no bundle and is passed over silently. A manifest
                // that is a dangling link does not "exist" but is still a link, so it goes on to
                // turtleProblem and is reported as missing.
                if (! manifest.exists() && ! manifest.isSymbolicLink())
                    continue;

                if (const auto why = turtleProblem (manifest); why.isNotEmpty())
                {
                    if (problems != nullptr)
                        problems->add (bundle.getFullPathName() + ": its manifest " + why);

                    continue;
                }

                // lilv takes a bundle's URI as a folder, so it has to end in '/'; names inside the
                // manifest are resolved against it.
                const Node uri (lilv_new_file_uri (world.get(), nullptr, (bundle.getFullPathName() + "/").toRawUTF8()), lilv_node_free);
                lilv_world_load_bundle (world.get(), uri.get());
            }
        }
    }

    Node uri (const juce::String& text) const { return Node (lilv_new_uri (world.get(), text.toRawUTF8()), lilv_node_free); }

    /** The plug-in, once its own files passed turtleProblem; else why not in `problem`. */
    const LilvPlugin* plugin (const juce::String& pluginUri, juce::String& problem) const
    {
        const auto node = uri (pluginUri);
        const auto* found = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world.get()), node.get());

        if (found == nullptr)
            return nullptr;

        // lilv reads these files lazily, on the first query that needs them, so they are checked
        // here before a caller can ask the plug-in anything.
        const auto* files = lilv_plugin_get_data_uris (found);

        LILV_FOREACH (nodes, i, files)
        if (const auto why = fileProblem (lilv_nodes_get (files, i)); why.isNotEmpty())
        {
            problem = why;
            return nullptr;
        }

        return found;
    }

    // Empty when the file can be loaded. A node that is no URI, or a URI that is not file:, is
    // refused without being followed.
    static juce::String fileProblem (const LilvNode* file)
    {
        auto* path = lilv_node_is_uri (file) ? lilv_file_uri_parse (lilv_node_as_uri (file), nullptr) : nullptr;

        if (path == nullptr)
            return "a file it names is not a local file";

        // The path is copied into `local` before lilv's buffer is freed.
        const juce::File local (juce::String::fromUTF8 (path));
        lilv_free (path);
        const auto why = turtleProblem (local);
        return why.isEmpty() ? why : local.getFullPathName() + " " + why;
    }

    // Initialised before the constructor's body runs, which already uses it to load the bundles.
    std::unique_ptr<LilvWorld, decltype (&lilv_world_free)> world { lilv_world_new(), lilv_world_free };
};

juce::String asString (const LilvNode* node)
{
    return node != nullptr ? juce::String::fromUTF8 (lilv_node_as_string (node)) : juce::String();
}

/** Loads what a preset's files say, once each of them passed turtleProblem; else why not. */
juce::String loadPreset (const World& w, const LilvNode* preset)
{
    const auto seeAlso = w.uri ("http://www.w3.org/2000/01/rdf-schema#seeAlso");
    const Nodes files (lilv_world_find_nodes (w.world.get(), preset, seeAlso.get(), nullptr), lilv_nodes_free);

    LILV_FOREACH (nodes, i, files.get())
    if (const auto why = World::fileProblem (lilv_nodes_get (files.get(), i)); why.isNotEmpty())
        return why;

    return lilv_world_load_resource (w.world.get(), preset) >= 0 ? juce::String() : juce::String ("it could not be loaded");
}
#endif
} // namespace

#if JUCE_PLUGINHOST_LV2
namespace
{
// Declared ahead because readLv2Presets uses it before its definition.
std::map<juce::String, juce::Range<float>> controlRanges (const World& w, const juce::String& pluginUri);
} // namespace

Lv2PresetList readLv2Presets (const juce::String& pluginUri, const juce::FileSearchPath& folders, const juce::File& userFolder)
{
    // Loading every installed bundle's manifests takes a second or more.
    VARNEL_CHECK_NOT_MESSAGE_THREAD();
    Lv2PresetList list;
    const World w (folders, &list.problems);
    juce::String problem;
    const auto* plugin = w.plugin (pluginUri, problem);

    // An empty failure here means the plug-in was not found; otherwise it says which of its files
    // was refused.
    if (plugin == nullptr)
    {
        list.failure = problem;
        return list;
    }

    const auto presetClass = w.uri (juce::String (kPresets) + "Preset");
    const auto label = w.uri (kLabel);
    const Nodes related (lilv_plugin_get_related (plugin, presetClass.get()), lilv_nodes_free);

    LILV_FOREACH (nodes, i, related.get())
    {
        const auto* preset = lilv_nodes_get (related.get(), i);
        Lv2Preset entry;
        entry.uri = asString (preset);

        // A preset's own file holds its label; one that does not read is named as a problem.
        if (const auto why = loadPreset (w, preset); why.isNotEmpty())
            list.problems.add (entry.uri + ": " + why);

        const Node name (lilv_world_get (w.world.get(), preset, label.get(), nullptr), lilv_node_free);
        entry.label = name != nullptr ? asString (name.get()) : entry.uri.fromLastOccurrenceOf ("#", false, false);

        entry.user = entry.uri.startsWith ("file://" + userFolder.getFullPathName());
        list.presets.push_back (entry);
    }

    // The plug-in's own presets come before the user's. Within each group labels sort naturally,
    // so "Lead 2" precedes "Lead 10".
    std::sort (list.presets.begin(), list.presets.end(), [] (const Lv2Preset& a, const Lv2Preset& b)
               { return a.user != b.user ? ! a.user : a.label.compareNatural (b.label) < 0; });
    list.ranges = controlRanges (w, pluginUri);
    return list;
}

namespace
{
// Looks the plug-in up again, which repeats the check of its files. The reason for a failure is
// dropped, and callers see an empty map.
std::map<juce::String, juce::Range<float>> controlRanges (const World& w, const juce::String& pluginUri)
{
    std::map<juce::String, juce::Range<float>> ranges;
    juce::String problem;
    const auto* plugin = w.plugin (pluginUri, problem);

    if (plugin == nullptr)
        return ranges;

    const auto control = w.uri (LILV_URI_CONTROL_PORT);
    const auto input = w.uri (LILV_URI_INPUT_PORT);

    for (uint32_t i = 0; i < lilv_plugin_get_num_ports (plugin); ++i)
    {
        const auto* port = lilv_plugin_get_port_by_index (plugin, i);

        // A port must be both control and input: a preset has nothing to set on an output.
        if (! lilv_port_is_a (plugin, port, control.get()) || ! lilv_port_is_a (plugin, port, input.get()))
            continue;

        LilvNode *def = nullptr, *min = nullptr, *max = nullptr;
        // lilv hands over up to three new nodes, freed below; any of them stays null when the port
        // does not declare it. A port without bounds gets 0..1. juce::Range raises an end below
        // its start to the start, so reversed bounds give length 0.
        lilv_port_get_range (plugin, port, &def, &min, &max);
        ranges[asString (lilv_port_get_symbol (plugin, port))] = { min != nullptr ? lilv_node_as_float (min) : 0.0f,
                                                                   max != nullptr ? lilv_node_as_float (max) : 1.0f };
        lilv_node_free (def);
        lilv_node_free (min);
        lilv_node_free (max);
    }

    return ranges;
}
} // namespace

std::map<juce::String, juce::Range<float>> lv2ControlRanges (const juce::String& pluginUri, const juce::FileSearchPath& folders)
{
    VARNEL_CHECK_NOT_MESSAGE_THREAD();
    const World w (folders);
    return controlRanges (w, pluginUri);
}

Lv2PresetValues readLv2PresetValues (const juce::String& presetUri, const juce::String& pluginUri, const juce::FileSearchPath& folders)
{
    VARNEL_CHECK_NOT_MESSAGE_THREAD();
    Lv2PresetValues result;
    const World w (folders);
    const auto ranges = controlRanges (w, pluginUri);
    const auto preset = w.uri (presetUri);

    // A text that is no valid URI gives a null node, which is caught before the preset is loaded.
    if (preset == nullptr || loadPreset (w, preset.get()).isNotEmpty())
    {
        result.problem = "its file could not be read";
        return result;
    }

    const auto appliesTo = w.uri (juce::String (kCore) + "appliesTo");
    const auto plugin = w.uri (pluginUri);

    // Asked after the preset's files are loaded, since the statement may stand there and not in
    // the manifest.
    if (! lilv_world_ask (w.world.get(), preset.get(), appliesTo.get(), plugin.get()))
    {
        result.problem = "it does not name this plug-in";
        return result;
    }

    const auto portKey = w.uri (juce::String (kCore) + "port");
    const auto symbolKey = w.uri (juce::String (kCore) + "symbol");
    const auto valueKey = w.uri (juce::String (kPresets) + "value");
    const Nodes ports (lilv_world_find_nodes (w.world.get(), preset.get(), portKey.get(), nullptr), lilv_nodes_free);
    juce::StringArray unknown;

    LILV_FOREACH (nodes, i, ports.get())
    {
        const auto* port = lilv_nodes_get (ports.get(), i);
        const Node symbol (lilv_world_get (w.world.get(), port, symbolKey.get(), nullptr), lilv_node_free);
        const Node value (lilv_world_get (w.world.get(), port, valueKey.get(), nullptr), lilv_node_free);

        // Ports without a symbol, or whose value is not a number, are passed over before the name
        // check, so they do not count as unknown.
        if (symbol == nullptr || value == nullptr || ! (lilv_node_is_float (value.get()) || lilv_node_is_int (value.get())))
            continue;

        const auto name = asString (symbol.get());
        const auto range = ranges.find (name);

        if (range == ranges.end())
        {
            unknown.add (name);
            continue;
        }

        // With a range of -60..12, a stored -24 gives (-24 + 60) / 72 = 0.5, and 20 gives 1.11,
        // held to 1. A range of no length gives 0, which avoids dividing by zero.
        const auto length = range->second.getLength();
        const auto v = lilv_node_as_float (value.get());
        result.normalised[name] = length > 0.0f ? juce::jlimit (0.0f, 1.0f, (v - range->second.getStart()) / length) : 0.0f;
    }

    // One unknown port discards the values already gathered, so a caller cannot apply part of a
    // preset. The message lists the unknown names together.
    if (! unknown.isEmpty())
    {
        result.normalised.clear();
        result.problem = "it names ports the plug-in does not have (" + unknown.joinIntoString (", ") + ")";
    }
    else if (result.normalised.empty())
    {
        result.problem = "it holds no values for the plug-in's controls";
    }

    return result;
}
#else
Lv2PresetList readLv2Presets (const juce::String&, const juce::FileSearchPath&, const juce::File&)
{
    return {};
}

// The problem is filled in so that the empty values come with a reason.
Lv2PresetValues readLv2PresetValues (const juce::String&, const juce::String&, const juce::FileSearchPath&)
{
    return { {}, "LV2 hosting is off" };
}

std::map<juce::String, juce::Range<float>> lv2ControlRanges (const juce::String&, const juce::FileSearchPath&)
{
    return {};
}
#endif

// Values are written as given, so they must be in each port's own units, not 0..1. `bundle` is set
// before anything is written and names the intended folder even when the call fails.
juce::Result writeLv2Preset (const juce::String& pluginUri, const juce::String& label, const std::map<juce::String, float>& ports,
                             const juce::File& userFolder, juce::File& bundle)
{
    // The name joins the last part of the plug-in's URI and the label: "urn:maker:amp" with "Warm
    // Lead" gives amp_Warm_Lead.lv2. Labels that differ only in replaced characters share one
    // bundle, and the later write replaces the earlier.
    const auto stem = fileNameFor (pluginUri.fromLastOccurrenceOf ("/", false, false).fromLastOccurrenceOf (":", false, false)) + "_" + fileNameFor (label);
    bundle = userFolder.getChildFile (stem + ".lv2");
    const auto ttl = fileNameFor (label) + ".ttl";
    // A relative reference, resolved against the folder of the file it stands in, so the manifest
    // and the data file mean the same preset wherever the bundle is moved.
    const auto self = "<" + ttl + ">";

    juce::String manifest;
    // The manifest holds just what a host needs to find the preset; rdfs:seeAlso points to the
    // file with the label and values, which loadPreset follows.
    manifest << "@prefix lv2: <" << kCore << "> .\n"
             << "@prefix pset: <" << kPresets << "> .\n"
             << "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n\n"
             << self << "\n    a pset:Preset ;\n    lv2:appliesTo <" << pluginUri << "> ;\n    rdfs:seeAlso " << self << " .\n";

    juce::String data;
    data << "@prefix lv2: <" << kCore << "> .\n"
         << "@prefix pset: <" << kPresets << "> .\n"
         << "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n\n"
         << self << "\n    a pset:Preset ;\n    lv2:appliesTo <" << pluginUri << "> ;\n    rdfs:label " << turtleString (label);

    // Each port continues the same Turtle statement with ';', and the final '.' closes it, also
    // when there are no ports.
    for (const auto& [symbol, value] : ports)
        data << " ;\n    lv2:port [\n        lv2:symbol " << turtleString (symbol) << " ;\n        pset:value " << juce::String (value, 9) << "\n    ]";

    data << " .\n";

    // A folder that already exists counts as success, which is how saving under the same name
    // again replaces the preset.
    if (! bundle.createDirectory())
        return juce::Result::fail ("could not make " + bundle.getFullPathName());

    if (! bundle.getChildFile ("manifest.ttl").replaceWithText (manifest) || ! bundle.getChildFile (ttl).replaceWithText (data))
        return juce::Result::fail ("could not write into " + bundle.getFullPathName());

    return juce::Result::ok();
}
} // namespace varnel
