/*
 * Finds the unit symbol, such as "dB", for each control port of an LV2 plug-in that declares one,
 * keyed by port symbol. The panel's read runs in the helper process when one lies beside this
 * binary, and in this process through lilv otherwise. The helper's result travels as JSON text,
 * which toText writes and parse accepts or refuses as a whole. Both the table of known units and a
 * plug-in's own unit end up as the same kind of string, so callers need not tell them apart.
 */
#include "Lv2PortUnits.h"

#include "HelperProcess.h"
#include "Vst3Describer.h"
#include "JsonReader.h"
#include "threads/ThreadChecks.h"

#if JUCE_PLUGINHOST_LV2
// The framework's own copy of lilv, compiled into its hosting module.
#include <lilv/lilv.h>
#endif

#include <memory>

namespace varnel
{
namespace
{
// Ends in '#', so a term's full URI is this with its name appended: "unit", "symbol" and the names
// in the symbol table are all built that way.
constexpr const char* kUnits = "http://lv2plug.in/ns/extensions/units#";
// Written by toText and demanded by parse, so the two must change together.
constexpr const char* kFormat = "Korrin Varnel LV2 units";
} // namespace

// One port "gain" in "dB" gives a "units" object of { "gain": "dB" }, and an empty map gives an
// empty object that parse still accepts. Both strings go through json::quote, since a plug-in's
// own symbol may hold quotes or backslashes.
std::string lv2UnitsAnswer::toText (const std::map<juce::String, juce::String>& units)
{
    std::string text = "{ \"format\": " + json::quote (kFormat) + ", \"units\": {";
    auto first = true;

    for (const auto& [symbol, unit] : units)
    {
        text += (first ? " " : ", ") + json::quote (symbol.toStdString()) + ": " + json::quote (unit.toStdString());
        first = false;
    }

    return text + " } }\n";
}

// Nothing is returned unless the whole text passes, so a caller never gets half an answer. An
// answer with no units is an empty map, not a missing one.
std::optional<std::map<juce::String, juce::String>> lv2UnitsAnswer::parse (std::string_view utf8)
{
    std::map<juce::String, juce::String> units;
    std::optional<std::string> format;
    bool isObject = false, unexpected = false;

    const auto parsed = json::read (utf8, 4, [&] (const std::vector<json::Step>& path, json::Kind kind, std::string_view, const std::string& text)
                                    {
                                        // True when step i of the path is an object member of that
                                        // name; the size test comes first, so a short path is not
                                        // read past its end.
                                        const auto member = [&] (size_t i, const char* name)
                                        { return path.size() > i && ! path[i].isIndex && path[i].name == name; };

                                        // A string at units/gain is stored under "gain", while a
                                        // number there, or anything nested deeper, marks the
                                        // answer as unexpected. Other members at the top level are
                                        // passed over.
                                        if (path.empty())
                                            isObject = kind == json::Kind::object;
                                        else if (path.size() == 1 && member (0, "format") && kind == json::Kind::string)
                                            format = text;
                                        else if (path.size() == 2 && member (0, "units") && ! path[1].isIndex && kind == json::Kind::string)
                                            units[juce::String::fromUTF8 (path[1].name.data(), (int) path[1].name.size())] = juce::String::fromUTF8 (text.data(), (int) text.size());
                                        else if (path.size() >= 2)
                                            unexpected = true; });

    // A missing format fails here too, as an empty optional is unequal to kFormat.
    if (! parsed || ! isObject || unexpected || format != kFormat || units.size() > kMaxUnits)
        return {};

    return units;
}

// Blocks for up to timeoutMs, hence the check against the audio thread. A failed run and a refused
// answer both end as an empty map, which looks the same as a plug-in without units.
std::map<juce::String, juce::String> lv2PortUnitsInHelper (const juce::File& helper, const juce::String& pluginUri,
                                                           const juce::FileSearchPath& folders, int timeoutMs)
{
    VARNEL_CHECK_NOT_AUDIO_THREAD();
    std::vector<std::string> arguments { "--lv2-units", pluginUri.toStdString() };

    // Each folder goes as an argument pair of its own, so no separator has to be chosen that a
    // path might contain.
    for (int i = 0; i < folders.getNumPaths(); ++i)
    {
        arguments.push_back ("--location");
        arguments.push_back (folders[i].getFullPathName().toStdString());
    }

    const auto answer = helperProcess::run (helper, arguments, lv2UnitsAnswer::kMaxBytes, timeoutMs);
    auto units = answer ? lv2UnitsAnswer::parse (*answer) : std::nullopt;
    return units ? std::move (*units) : std::map<juce::String, juce::String> {};
}

// The match is on the full URI and is case-sensitive: the vocabulary's "db" gives "dB". An empty
// result is what makes lv2PortUnits look for a symbol of the plug-in's own.
juce::String lv2UnitSymbol (const juce::String& unitUri)
{
    // Built once, on the first call, and only read afterwards.
    static const std::map<juce::String, juce::String> kSymbols = []
    {
        std::map<juce::String, juce::String> symbols;

        for (const auto& [name, symbol] : std::initializer_list<std::pair<const char*, const char*>> {
                 { "bar", "bars" },
                 { "beat", "beats" },
                 { "bpm", "BPM" },
                 { "cent", "ct" },
                 { "cm", "cm" },
                 { "db", "dB" },
                 { "degree", "\xc2\xb0" },
                 { "frame", "frames" },
                 { "hz", "Hz" },
                 { "inch", "in" },
                 { "khz", "kHz" },
                 { "km", "km" },
                 { "m", "m" },
                 { "mhz", "MHz" },
                 { "midiNote", "note" },
                 { "mile", "mi" },
                 { "min", "min" },
                 { "mm", "mm" },
                 { "ms", "ms" },
                 { "oct", "oct" },
                 { "pc", "%" },
                 { "s", "s" },
                 { "semitone12TET", "semi" },
             })
            symbols[juce::String (kUnits) + name] = juce::String::fromUTF8 (symbol);

        return symbols;
    }();

    const auto found = kSymbols.find (unitUri);
    return found != kSymbols.end() ? found->second : juce::String();
}

// Call it on the message thread, which the read in this process requires. A helper that is there
// but fails is not followed by a read in this process: the result is then empty.
std::map<juce::String, juce::String> readLv2PortUnits (const juce::String& pluginUri, const juce::FileSearchPath& folders)
{
    // Far longer than the helper needs to read Debian's plug-ins; the panel waits for it.
    if (const auto helper = helperBesideThisBinary(); helper.existsAsFile())
        return lv2PortUnitsInHelper (helper, pluginUri, folders, 5000);

    return lv2PortUnits (pluginUri, folders);
}

#if JUCE_PLUGINHOST_LV2
std::map<juce::String, juce::String> lv2PortUnits (const juce::String& pluginUri, const juce::FileSearchPath& folders)
{
    // The parameter panel's read, as it is made with the interface.
    VARNEL_CHECK_MESSAGE_THREAD();
    std::map<juce::String, juce::String> units;

    // Declared before the nodes so that it is destroyed after them; the plug-in and port pointers
    // below belong to it and are not freed here.
    const std::unique_ptr<LilvWorld, decltype (&lilv_world_free)> world (lilv_world_new(), lilv_world_free);

    if (world == nullptr)
        return units;

    using Node = std::unique_ptr<LilvNode, decltype (&lilv_node_free)>;
    const auto uri = [&] (const juce::String& text)
    { return Node (lilv_new_uri (world.get(), text.toRawUTF8()), lilv_node_free); };

    juce::StringArray paths;

    for (int i = 0; i < folders.getNumPaths(); ++i)
        paths.add (folders[i].getFullPathName());

    // The search path must be set before the world is loaded, as loading looks for bundles along
    // it. Folders are joined with ':', the separator lilv splits on outside Windows.
    const Node path (lilv_new_string (world.get(), paths.joinIntoString (":").toRawUTF8()), lilv_node_free);
    lilv_world_set_option (world.get(), LILV_OPTION_LV2_PATH, path.get());
    lilv_world_load_all (world.get());

    const auto pluginNode = uri (pluginUri);
    const auto* plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world.get()), pluginNode.get());

    if (plugin == nullptr)
        return units;

    const auto unitKey = uri (juce::String (kUnits) + "unit");
    const auto symbolKey = uri (juce::String (kUnits) + "symbol");
    const auto controlPort = uri (LILV_URI_CONTROL_PORT);

    for (uint32_t i = 0; i < lilv_plugin_get_num_ports (plugin); ++i)
    {
        const auto* port = lilv_plugin_get_port_by_index (plugin, i);

        // Output control ports count as well as inputs, so meters get their units too.
        if (! lilv_port_is_a (plugin, port, controlPort.get()))
            continue;

        const std::unique_ptr<LilvNodes, decltype (&lilv_nodes_free)> declared (lilv_port_get_value (plugin, port, unitKey.get()), lilv_nodes_free);

        if (declared == nullptr || lilv_nodes_size (declared.get()) == 0)
            continue;

        // When a port declares several units, the first one lilv hands out is used. It is borrowed
        // from `declared`, which must outlive it.
        const auto* unit = lilv_nodes_get_first (declared.get());
        juce::String symbol;

        // A unit described in place is a blank node, not a URI, so it skips the table and goes
        // straight to its own symbol.
        if (lilv_node_is_uri (unit))
            symbol = lv2UnitSymbol (juce::String::fromUTF8 (lilv_node_as_uri (unit)));

        // A unit of the plug-in's own names its symbol.
        if (symbol.isEmpty())
        {
            const Node own (lilv_world_get (world.get(), unit, symbolKey.get(), nullptr), lilv_node_free);

            if (own != nullptr && lilv_node_is_string (own.get()))
                symbol = juce::String::fromUTF8 (lilv_node_as_string (own.get()));
        }

        // A port whose unit yields no symbol is left out of the map instead of being stored with
        // an empty string.
        if (symbol.isNotEmpty())
            units[juce::String::fromUTF8 (lilv_node_as_string (lilv_port_get_symbol (plugin, port)))] = symbol;
    }

    return units;
}
#else
// Without LV2 hosting there is no lilv to ask, so callers get the same empty map as for a plug-in
// that declares no units.
std::map<juce::String, juce::String> lv2PortUnits (const juce::String&, const juce::FileSearchPath&)
{
    return {};
}
#endif
} // namespace varnel
