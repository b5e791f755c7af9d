// The LV2 build's Turtle, read by lilv as a host reads it: what it lists is fixed there.
#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <lilv/lilv.h>

#include <map>

namespace
{
struct Declared
{
    juce::String label;
    float minimum, maximum, defaultValue;
};

/** Reads the bundle with a lilv world of its own. */
class Turtle
{
public:
    // The plug-in pointer stays null when the bundle does not list the URI, so each test asserts
    // on it before asking more.
    Turtle()
    {
        // lilv takes a bundle's URI only with the trailing slash.
        const auto path = juce::File (VARNEL_LV2_BUNDLE).getFullPathName() + "/";
        auto* bundle = lilv_new_file_uri (world, nullptr, path.toRawUTF8());
        lilv_world_load_bundle (world, bundle);
        lilv_node_free (bundle);
        auto* uri = lilv_new_uri (world, VARNEL_LV2_URI);
        // The plug-in belongs to the world: it is not freed by itself and is gone once the
        // destructor frees the world.
        plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), uri);
        lilv_node_free (uri);

        // lilv reads a plug-in's own data files at the first question about it.
        if (plugin != nullptr)
            ports = lilv_plugin_get_num_ports (plugin);
    }

    ~Turtle() { lilv_world_free (world); }

    float number (const LilvNode* subject, const char* predicate) const
    {
        auto* p = lilv_new_uri (world, predicate);
        auto* value = lilv_world_get (world, subject, p, nullptr);
        // A missing value becomes -12345, which no expected range contains, so the comparison
        // fails where a 0 might have passed.
        const auto result = value != nullptr ? lilv_node_as_float (value) : -12345.0f;
        lilv_node_free (value);
        lilv_node_free (p);
        return result;
    }

    /** The parameters the plug-in declares writable, by the part of their URI after its own. */
    std::map<juce::String, Declared> writable() const
    {
        std::map<juce::String, Declared> result;
        auto* predicate = lilv_new_uri (world, "http://lv2plug.in/ns/ext/patch#writable");
        auto* label = lilv_new_uri (world, "http://www.w3.org/2000/01/rdf-schema#label");
        // Needs a plug-in that was found, since its URI is the subject of the search.
        auto* found = lilv_world_find_nodes (world, lilv_plugin_get_uri (plugin), predicate, nullptr);

        LILV_FOREACH (nodes, i, found)
        {
            // The parameter node belongs to the found list and goes with it, while the label is a
            // node of its own that is freed in each round, after its text was copied.
            const auto* param = lilv_nodes_get (found, i);
            auto* name = lilv_world_get (world, param, label, nullptr);
            const auto id = juce::String (lilv_node_as_uri (param)).fromFirstOccurrenceOf (VARNEL_LV2_URI ":", false, false);
            result[id] = { name != nullptr ? lilv_node_as_string (name) : "",
                           number (param, LV2_CORE__minimum), number (param, LV2_CORE__maximum), number (param, LV2_CORE__default) };
            lilv_node_free (name);
        }

        lilv_nodes_free (found);
        lilv_node_free (label);
        lilv_node_free (predicate);
        return result;
    }

    // Initialised before the constructor's body runs, which already needs the world to make nodes.
    LilvWorld* world = lilv_world_new();
    const LilvPlugin* plugin = nullptr;
    uint32_t ports = 0;
};

// Compares the declared parameters with a table built here: 7 own ones and 256 slots, 263 in all.
// Equal sizes plus a hit for each expected ID leave no room for an extra one.
TEST (Lv2Turtle, ListsTheOwnParametersAndTheSlotsWithTheirRanges)
{
    const Turtle turtle;
    ASSERT_NE (turtle.plugin, nullptr);
    const auto declared = turtle.writable();

    const std::pair<const char*, Declared> own[] = {
        { "in_mid", { "Mid in", -60.0f, 12.0f, 0.0f } },
        { "in_side", { "Side in", -60.0f, 12.0f, 0.0f } },
        { "out_mid", { "Mid out", -60.0f, 12.0f, 0.0f } },
        { "out_side", { "Side out", -60.0f, 12.0f, 0.0f } },
        { "listen", { "Listen", 0.0f, 2.0f, 0.0f } },
        { "bypass", { "Bypass", 0.0f, 1.0f, 0.0f } },
        { "ms", { "M/S", 0.0f, 1.0f, 1.0f } },
    };

    std::map<juce::String, Declared> expected (std::begin (own), std::end (own));

    // Slot n is the proxy a001 ... a128, then b001 ... b128: a normalised value each.
    for (int slot = 1; slot <= 256; ++slot)
    {
        // Slot 128 gives 127 % 128 + 1 = 128, so a128; slot 129 gives 128 % 128 + 1 = 1, so b001.
        const auto id = (slot <= 128 ? "a" : "b") + juce::String ((slot - 1) % 128 + 1).paddedLeft ('0', 3);
        expected[id] = { "Slot " + juce::String (slot), 0.0f, 1.0f, 0.0f };
    }

    EXPECT_EQ (declared.size(), expected.size());

    for (const auto& [id, e] : expected)
    {
        // Adds the ID to a failure's message, which would otherwise not tell which of the
        // parameters was wrong.
        SCOPED_TRACE (id);
        const auto it = declared.find (id);
        // Ends the test here if the ID is missing, before the iterator is dereferenced.
        ASSERT_NE (it, declared.end());
        EXPECT_EQ (it->second.label, e.label);
        // Exact comparison works because these limits are small whole numbers, which a float holds
        // exactly.
        EXPECT_EQ (it->second.minimum, e.minimum);
        EXPECT_EQ (it->second.maximum, e.maximum);
        EXPECT_EQ (it->second.defaultValue, e.defaultValue);
    }
}

TEST (Lv2Turtle, DeclaresTheLatencyPortAndAnX11Interface)
{
    const Turtle turtle;
    ASSERT_NE (turtle.plugin, nullptr);

    // Two audio inputs and outputs, the atom input and output, latency, free-wheeling, enabled.
    EXPECT_EQ (turtle.ports, 9u);
    EXPECT_TRUE (lilv_plugin_has_latency (turtle.plugin));
    // Index 6 is also latencyOutput in the Port enum of Lv2Plugin.cpp, and 9 its portCount; a
    // change to the port order has to reach both places.
    EXPECT_EQ (lilv_plugin_get_latency_port_index (turtle.plugin), 6u);

    auto* x11 = lilv_new_uri (turtle.world, "http://lv2plug.in/ns/extensions/ui#X11UI");
    auto* uis = lilv_plugin_get_uis (turtle.plugin);
    // One X11 interface among those listed is enough.
    auto found = false;

    LILV_FOREACH (uis, i, uis)
    found = found || lilv_ui_is_a (lilv_uis_get (uis, i), x11);

    EXPECT_TRUE (found);
    lilv_uis_free (uis);
    lilv_node_free (x11);
}
} // namespace
