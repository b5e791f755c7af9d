#include "Lv2PortUnits.h"

#include "HelperProcess.h"
#include "Vst3Describer.h"
#include "JsonReader.h"
#include "threads/ThreadChecks.h"

#if JUCE_PLUGINHOST_LV2
// The framework's own copy of lilv, compiled into its hosting module.
#include <lilv/lilv.h>
#endif

#include <cmath>
#include <memory>

namespace varnel
{
namespace
{
constexpr const char* kUnits = "http://lv2plug.in/ns/extensions/units#";
constexpr const char* kFormat = "Korrin Varnel LV2 units";
} // namespace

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

std::optional<std::map<juce::String, juce::String>> lv2UnitsAnswer::parse (std::string_view utf8)
{
    std::map<juce::String, juce::String> units;
    std::optional<std::string> format;
    bool isObject = false, unexpected = false;

    const auto parsed = json::read (utf8, 4, [&] (const std::vector<json::Step>& path, json::Kind kind, std::string_view, const std::string& text)
                                    {
                                        const auto member = [&] (size_t i, const char* name)
                                        { return path.size() > i && ! path[i].isIndex && path[i].name == name; };

                                        if (path.empty())
                                            isObject = kind == json::Kind::object;
                                        else if (path.size() == 1 && member (0, "format") && kind == json::Kind::string)
                                            format = text;
                                        else if (path.size() == 2 && member (0, "units") && ! path[1].isIndex && kind == json::Kind::string)
                                            units[juce::String::fromUTF8 (path[1].name.data(), (int) path[1].name.size())] = juce::String::fromUTF8 (text.data(), (int) text.size());
                                        else if (path.size() >= 2)
                                            unexpected = true; });

    if (! parsed || ! isObject || unexpected || format != kFormat || units.size() > kMaxUnits)
        return {};

    return units;
}

std::map<juce::String, juce::String> lv2PortUnitsInHelper (const juce::File& helper, const juce::String& pluginUri,
                                                           const juce::FileSearchPath& folders, int timeoutMs)
{
    VARNEL_CHECK_NOT_AUDIO_THREAD();
    std::vector<std::string> arguments { "--lv2-units", pluginUri.toStdString() };

    for (int i = 0; i < folders.getNumPaths(); ++i)
    {
        arguments.push_back ("--location");
        arguments.push_back (folders[i].getFullPathName().toStdString());
    }

    const auto answer = helperProcess::run (helper, arguments, lv2UnitsAnswer::kMaxBytes, timeoutMs);
    auto units = answer ? lv2UnitsAnswer::parse (*answer) : std::nullopt;
    return units ? std::move (*units) : std::map<juce::String, juce::String> {};
}

namespace
{
constexpr const char* kDisplaysFormat = "Korrin Varnel LV2 displays";
} // namespace

std::string lv2DisplaysAnswer::toText (const std::map<juce::String, Lv2PortDisplay>& displays)
{
    std::string text = "{ \"format\": " + json::quote (kDisplaysFormat) + ", \"ports\": {";
    auto first = true;

    for (const auto& [symbol, d] : displays)
    {
        text += (first ? " " : ", ") + json::quote (symbol.toStdString()) + ": { \"unit\": " + json::quote (d.unit.toStdString()) + ", \"decimals\": " + std::to_string (d.decimals) + ", \"gain\": " + (d.gainInDecibels ? "1" : "0") + ", \"integer\": " + (d.integer ? "1" : "0") + ", \"step\": " + juce::String (d.step, 12).toStdString() + " }";
        first = false;
    }

    return text + " } }\n";
}

std::optional<std::map<juce::String, Lv2PortDisplay>> lv2DisplaysAnswer::parse (std::string_view utf8)
{
    std::map<juce::String, Lv2PortDisplay> displays;
    std::optional<std::string> format;
    bool isObject = false, unexpected = false;

    const auto parsed = json::read (utf8, 4, [&] (const std::vector<json::Step>& path, json::Kind kind, std::string_view raw, const std::string& text)
                                    {
        const auto named = [&] (size_t i) { return path.size() > i && ! path[i].isIndex; };

        if (path.empty())
            isObject = kind == json::Kind::object;
        else if (path.size() == 1 && named (0) && path[0].name == "format" && kind == json::Kind::string)
            format = text;
        else if (path.size() == 3 && named (0) && path[0].name == "ports" && named (1) && named (2))
        {
            auto& d = displays[juce::String::fromUTF8 (path[1].name.data(), (int) path[1].name.size())];
            const auto& field = path[2].name;
            const auto number = juce::String (std::string (raw)).getDoubleValue();

            if (field == "unit" && kind == json::Kind::string)
                d.unit = juce::String::fromUTF8 (text.data(), (int) text.size());
            else if (kind != json::Kind::number)
                unexpected = true;
            else if (field == "decimals")
                d.decimals = juce::jlimit (-1, 12, (int) number);
            else if (field == "gain")
                d.gainInDecibels = number != 0.0;
            else if (field == "integer")
                d.integer = number != 0.0;
            else if (field == "step")
                d.step = std::isfinite (number) && number > 0.0 ? number : 0.0;
            else
                unexpected = true;
        }
        else if (path.size() >= 3 || (path.size() == 2 && kind != json::Kind::object))
            unexpected = true; });

    if (! parsed || ! isObject || unexpected || format != kDisplaysFormat || displays.size() > lv2UnitsAnswer::kMaxUnits)
        return {};

    return displays;
}

std::map<juce::String, Lv2PortDisplay> lv2PortDisplaysInHelper (const juce::File& helper, const juce::String& pluginUri,
                                                                const juce::FileSearchPath& folders, int timeoutMs)
{
    VARNEL_CHECK_NOT_AUDIO_THREAD();
    std::vector<std::string> arguments { "--lv2-displays", pluginUri.toStdString() };

    for (int i = 0; i < folders.getNumPaths(); ++i)
    {
        arguments.push_back ("--location");
        arguments.push_back (folders[i].getFullPathName().toStdString());
    }

    const auto answer = helperProcess::run (helper, arguments, lv2UnitsAnswer::kMaxBytes, timeoutMs);
    auto displays = answer ? lv2DisplaysAnswer::parse (*answer) : std::nullopt;
    return displays ? std::move (*displays) : std::map<juce::String, Lv2PortDisplay> {};
}

std::map<juce::String, Lv2PortDisplay> readLv2PortDisplays (const juce::String& pluginUri, const juce::FileSearchPath& folders)
{
    if (const auto helper = helperBesideThisBinary(); helper.existsAsFile())
        return lv2PortDisplaysInHelper (helper, pluginUri, folders, 5000);

    return lv2PortDisplays (pluginUri, folders);
}

juce::String lv2UnitSymbol (const juce::String& unitUri)
{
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

std::map<juce::String, juce::String> readLv2PortUnits (const juce::String& pluginUri, const juce::FileSearchPath& folders)
{
    // Far longer than the helper needs to read Debian's plug-ins; the panel waits for it.
    if (const auto helper = helperBesideThisBinary(); helper.existsAsFile())
        return lv2PortUnitsInHelper (helper, pluginUri, folders, 5000);

    return lv2PortUnits (pluginUri, folders);
}

bool lv2ReadsAsDecibels (const Lv2PortHints& h)
{
    if (h.integer || h.toggled || h.enumeration || h.minimum < 0.0f || h.maximum <= h.minimum)
        return false;

    if (h.unitLabel.equalsIgnoreCase ("gain"))
        return true;

    const auto coefficient = h.unitUri == juce::String (kUnits) + "coef";
    const auto unitless = h.unitUri.isEmpty() && h.unitSymbol.isEmpty() && h.unitLabel.isEmpty();

    // A port that names its unit in its name ("Makeup gain (dB)") already reads as it should.
    if ((! coefficient && ! unitless) || lv2UnitInName (h.name).isNotEmpty())
        return false;

    const auto words = (h.name + " " + h.symbol.replaceCharacter ('_', ' ')).toLowerCase();

    for (const auto* word : { "gain", "level", "volume", "makeup", "threshold", "trim" })
        if (words.contains (word))
            return true;

    // Calf's gains run between powers of two (-36 dB is 1/64, +36 dB 64), its ratios do not.
    const auto powerOfTwo = [] (float v)
    {
        if (v <= 0.0f)
            return false;

        const auto octaves = std::log2 (v);
        return std::abs (octaves - std::round (octaves)) < 1.0e-4f;
    };

    return unitless && powerOfTwo (h.minimum) && powerOfTwo (h.maximum) && h.maximum / h.minimum >= 4.0f;
}

int lv2RenderDecimals (const juce::String& format)
{
    const auto at = format.indexOf ("%.");

    if (at < 0)
        return -1;

    const auto digits = format.substring (at + 2).initialSectionContainingOnly ("0123456789");
    const auto kind = format[at + 2 + digits.length()];
    return digits.isNotEmpty() && (kind == 'f' || kind == 'F') ? digits.getIntValue() : -1;
}

juce::String lv2UnitInName (const juce::String& name)
{
    const auto trimmed = name.trimEnd();

    if (! trimmed.endsWithChar (')'))
        return {};

    const auto inside = trimmed.fromLastOccurrenceOf ("(", false, false).dropLastCharacters (1).trim();

    for (const auto* symbol : { "dB", "ms", "s", "Hz", "kHz", "%", "ct", "semi", "BPM" })
        if (inside == symbol)
            return inside;

    return {};
}

namespace
{
struct PortReading
{
    juce::String declared;
    Lv2PortDisplay display;
};

#if JUCE_PLUGINHOST_LV2
using Node = std::unique_ptr<LilvNode, decltype (&lilv_node_free)>;

juce::String stringOf (const LilvNode* node)
{
    return node != nullptr && (lilv_node_is_string (node) || lilv_node_is_literal (node)) ? juce::String::fromUTF8 (lilv_node_as_string (node)) : juce::String();
}

/** One plug-in's control ports read from a world: the keys asked about each port, made once. */
struct PortReader
{
    PortReader (LilvWorld* w, const LilvPlugin* p)
        : world (w)
        , plugin (p)
    {
    }

    Node uri (const juce::String& text) const { return Node (lilv_new_uri (world, text.toRawUTF8()), lilv_node_free); }

    /** What a unit of the plug-in's own says of itself, as a string. */
    juce::String own (const LilvNode* unit, const Node& key) const
    {
        const Node value (lilv_world_get (world, unit, key.get(), nullptr), lilv_node_free);
        return stringOf (value.get());
    }

    Lv2PortHints hintsOf (const LilvPort* port) const
    {
        Lv2PortHints hints;
        hints.symbol = juce::String::fromUTF8 (lilv_node_as_string (lilv_port_get_symbol (plugin, port)));
        const Node name (lilv_port_get_name (plugin, port), lilv_node_free);
        hints.name = stringOf (name.get());
        hints.integer = lilv_port_has_property (plugin, port, integer.get());
        hints.toggled = lilv_port_has_property (plugin, port, toggled.get());
        hints.enumeration = lilv_port_has_property (plugin, port, enumeration.get());

        LilvNode *def = nullptr, *min = nullptr, *max = nullptr;
        lilv_port_get_range (plugin, port, &def, &min, &max);
        hints.minimum = min != nullptr ? lilv_node_as_float (min) : 0.0f;
        hints.maximum = max != nullptr ? lilv_node_as_float (max) : 1.0f;
        lilv_node_free (def);
        lilv_node_free (min);
        lilv_node_free (max);
        return hints;
    }

    /** The declared unit's symbol and format, into the hints and the reading. */
    void readUnit (const LilvPort* port, Lv2PortHints& hints, PortReading& reading) const
    {
        const std::unique_ptr<LilvNodes, decltype (&lilv_nodes_free)> declared (lilv_port_get_value (plugin, port, unitKey.get()), lilv_nodes_free);

        if (declared == nullptr || lilv_nodes_size (declared.get()) == 0)
            return;

        const auto* unit = lilv_nodes_get_first (declared.get());

        if (lilv_node_is_uri (unit))
        {
            hints.unitUri = juce::String::fromUTF8 (lilv_node_as_uri (unit));
            reading.declared = lv2UnitSymbol (hints.unitUri);
        }

        // A unit of the plug-in's own names its symbol, and how it renders.
        if (reading.declared.isEmpty())
        {
            hints.unitSymbol = own (unit, symbolKey);
            hints.unitLabel = own (unit, labelKey);
            reading.declared = hints.unitSymbol;
        }

        reading.display.decimals = lv2RenderDecimals (own (unit, renderKey));

        if (hints.unitUri == juce::String (kUnits) + "db")
            reading.display.decimals = 1;
    }

    PortReading read (const LilvPort* port, juce::String& symbol) const
    {
        auto hints = hintsOf (port);
        PortReading reading;
        auto& display = reading.display;
        readUnit (port, hints, reading);

        const std::unique_ptr<LilvNodes, decltype (&lilv_nodes_free)> steps (lilv_port_get_value (plugin, port, stepsKey.get()), lilv_nodes_free);

        if (steps != nullptr && lilv_nodes_size (steps.get()) > 0)
            if (const auto count = lilv_node_as_int (lilv_nodes_get_first (steps.get())); count >= 2)
                display.step = ((double) hints.maximum - (double) hints.minimum) / (count - 1);

        display.integer = hints.integer;
        display.gainInDecibels = lv2ReadsAsDecibels (hints);
        display.unit = display.gainInDecibels ? juce::String ("dB") : reading.declared.isNotEmpty() ? reading.declared
                                                                                                    : lv2UnitInName (hints.name);

        if (display.gainInDecibels)
            display.decimals = 1;

        symbol = hints.symbol;
        return reading;
    }

    LilvWorld* world;
    const LilvPlugin* plugin;
    const Node unitKey = uri (juce::String (kUnits) + "unit");
    const Node symbolKey = uri (juce::String (kUnits) + "symbol");
    const Node renderKey = uri (juce::String (kUnits) + "render");
    const Node labelKey = uri ("http://www.w3.org/2000/01/rdf-schema#label");
    const Node stepsKey = uri ("http://lv2plug.in/ns/ext/port-props#rangeSteps");
    const Node integer = uri ("http://lv2plug.in/ns/lv2core#integer");
    const Node toggled = uri ("http://lv2plug.in/ns/lv2core#toggled");
    const Node enumeration = uri ("http://lv2plug.in/ns/lv2core#enumeration");
};

std::map<juce::String, PortReading> readPorts (const juce::String& pluginUri, const juce::FileSearchPath& folders)
{
    // The parameter panel's read, as it is made with the interface.
    VARNEL_CHECK_MESSAGE_THREAD();
    std::map<juce::String, PortReading> ports;

    const std::unique_ptr<LilvWorld, decltype (&lilv_world_free)> world (lilv_world_new(), lilv_world_free);

    if (world == nullptr)
        return ports;

    const auto uri = [&] (const juce::String& text)
    { return Node (lilv_new_uri (world.get(), text.toRawUTF8()), lilv_node_free); };

    juce::StringArray paths;

    for (int i = 0; i < folders.getNumPaths(); ++i)
        paths.add (folders[i].getFullPathName());

    const Node path (lilv_new_string (world.get(), paths.joinIntoString (":").toRawUTF8()), lilv_node_free);
    lilv_world_set_option (world.get(), LILV_OPTION_LV2_PATH, path.get());
    lilv_world_load_all (world.get());

    const auto pluginNode = uri (pluginUri);
    const auto* plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world.get()), pluginNode.get());

    if (plugin == nullptr)
        return ports;

    const PortReader reader (world.get(), plugin);
    const auto controlPort = uri (LILV_URI_CONTROL_PORT);

    for (uint32_t i = 0; i < lilv_plugin_get_num_ports (plugin); ++i)
    {
        const auto* port = lilv_plugin_get_port_by_index (plugin, i);

        if (! lilv_port_is_a (plugin, port, controlPort.get()))
            continue;

        juce::String symbol;
        auto reading = reader.read (port, symbol);
        ports[symbol] = reading;
    }

    return ports;
}
#else
std::map<juce::String, PortReading> readPorts (const juce::String&, const juce::FileSearchPath&)
{
    return {};
}
#endif
} // namespace

std::map<juce::String, Lv2PortDisplay> lv2PortDisplays (const juce::String& pluginUri, const juce::FileSearchPath& folders)
{
    std::map<juce::String, Lv2PortDisplay> displays;

    for (const auto& [symbol, reading] : readPorts (pluginUri, folders))
        displays[symbol] = reading.display;

    return displays;
}

std::map<juce::String, juce::String> lv2PortUnits (const juce::String& pluginUri, const juce::FileSearchPath& folders)
{
    std::map<juce::String, juce::String> units;

    for (const auto& [symbol, reading] : readPorts (pluginUri, folders))
        if (reading.declared.isNotEmpty())
            units[symbol] = reading.declared;

    return units;
}
} // namespace varnel
