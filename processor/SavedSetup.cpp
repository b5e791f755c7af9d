/*
 * Writes a setup as an XML document and reads it back. toXml leaves out settings at their defaults
 * and stops after the parameters when there is no plug-in, so states and names are then not saved.
 * fromXml starts from a default SavedSetup and takes each part on its own: a missing part keeps
 * its default, and only a wrong root tag gives no result. Tags and attribute names are spelled out
 * in both methods and must change together.
 */
#include "SavedSetup.h"

#include "Base64.h"

namespace varnel
{
std::unique_ptr<juce::XmlElement> SavedSetup::toXml() const
{
    auto root = std::make_unique<juce::XmlElement> ("VARNEL");
    root->setAttribute ("version", 1);
    root->setAttribute ("mode", modeIndex (mode));

    if (linked)
        root->setAttribute ("link", 1);

    if (ownProcess != ownProcessByDefault)
        root->setAttribute ("process", ownProcess ? 1 : 0);

    // Copied because the root takes ownership of its children, while this setup keeps its own
    // element.
    if (parameters != nullptr)
        root->addChildElement (new juce::XmlElement (*parameters));

    if (! plugin.has_value())
        return root;

    root->addChildElement (plugin->createXml().release());

    for (int slot = 0; slot < numSlots; ++slot)
    {
        const auto& state = states[(size_t) slot];

        // An empty state gets no element and reads back as the empty block a new setup starts
        // with.
        if (state.isEmpty())
            continue;

        auto* element = root->createNewChildElement ("STATE");
        element->setAttribute ("slot", slot);
        element->addTextElement (base64::encode (state));
    }

    // A set but empty list still writes "NAMES", so it reads back as set, unlike a list that was
    // never there.
    if (names.has_value())
    {
        auto* namesElement = root->createNewChildElement ("NAMES");

        for (const auto& entry : *names)
        {
            auto* n = namesElement->createNewChildElement ("N");
            n->setAttribute ("k", entry.bank);
            n->setAttribute ("i", entry.index);
            n->setAttribute ("name", entry.name.substring (0, maxNameLength));

            if (entry.value.has_value())
                n->setAttribute ("v", (double) *entry.value);
        }
    }

    return root;
}

std::optional<SavedSetup> SavedSetup::fromXml (const juce::XmlElement& root, const juce::Identifier& parameterTreeType)
{
    if (root.getTagName() != "VARNEL")
        return {};

    SavedSetup setup;
    setup.mode = modeFromIndex (root.getIntAttribute ("mode", 0));
    setup.linked = root.getIntAttribute ("link", 0) == 1;

    // Compared as text, since a number read would turn a word into 0 and so switch the helper
    // process off.
    if (const auto process = root.getStringAttribute ("process"); process == "0" || process == "1")
        setup.ownProcess = process == "1";

    if (auto* tree = root.getChildByName (parameterTreeType))
        setup.parameters = std::make_unique<juce::XmlElement> (*tree);

    if (auto* pluginElement = root.getChildByName ("PLUGIN"))
    {
        juce::PluginDescription description;

        if (description.loadFromXml (*pluginElement))
            setup.plugin = description;
    }

    for (auto* state : root.getChildWithTagNameIterator ("STATE"))
    {
        const auto slot = state->getIntAttribute ("slot", 0);

        // The test keeps the index inside the two-element array. An element without "slot" counts
        // as slot 0.
        if (slot == 0 || slot == 1)
            setup.states[(size_t) slot] = base64::decode (state->getAllSubText());
    }

    if (auto* namesElement = root.getChildByName ("NAMES"))
    {
        setup.names.emplace();

        for (auto* n : namesElement->getChildWithTagNameIterator ("N"))
        {
            // Without this, a missing "k" or "i" would read as 0 and give the name to the wrong
            // proxy.
            if (! n->hasAttribute ("k") || ! n->hasAttribute ("i"))
                continue;

            const auto bank = n->getIntAttribute ("k");
            const auto index = n->getIntAttribute ("i");

            if (! ((bank == 0 || bank == 1) && index >= 0 && index < proxiesPerBank))
                continue;

            Name entry { bank, index, n->getStringAttribute ("name").substring (0, maxNameLength), {} };

            // An absent "v" stays empty, which differs from a saved 0.0.
            if (n->hasAttribute ("v"))
                entry.value = (float) n->getDoubleAttribute ("v");

            setup.names->push_back (entry);
        }
    }

    return setup;
}
} // namespace varnel
