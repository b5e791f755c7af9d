// The saved state: parameters, mode, the hosted plug-in with its own state, and the proxy names.
#include "VarnelProcessor.h"

#include "StateBlock.h"

struct VarnelProcessor::Restore
{
    int mode = 0;
    bool load = false;
    juce::PluginDescription description;
    std::array<juce::MemoryBlock, 2> states;
};

juce::MemoryBlock VarnelProcessor::slotState (int slot) const
{
    juce::MemoryBlock block;

    if (! pending.loadPending && slot < numLive && slots[(size_t) slot].instance != nullptr)
        slots[(size_t) slot].instance->getStateInformation (block);
    else
        block = pending.states[(size_t) slot];

    return block;
}

void VarnelProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    juce::XmlElement root ("VARNEL");
    root.setAttribute ("version", 1);

    // A host may save from any thread. Everything read here changes only on the
    // message thread, so holding it excludes swaps; a hosted VST3 takes the same
    // lock when asked for its state, so no other lock may be held around that.
    const juce::MessageManagerLock messageThread;
    root.setAttribute ("mode", mode);

    if (auto tree = parameters.copyState().createXml())
        root.addChildElement (tree.release());

    if (pluginChosen)
    {
        root.addChildElement (chosen.createXml().release());

        for (int slot = 0; slot < 2; ++slot)
        {
            const auto state = slotState (slot);

            if (state.isEmpty())
                continue;

            auto* element = root.createNewChildElement ("STATE");
            element->setAttribute ("slot", slot);
            element->addTextElement (state.toBase64Encoding());
        }

        // A proxy without a target keeps the name a project gave it, so that a
        // missing plug-in's names survive any number of saves.
        auto* names = root.createNewChildElement ("NAMES");

        for (auto* proxy : proxies)
        {
            if (! proxy->hasTarget() && proxy->getRememberedName().isEmpty())
                continue;

            auto* n = names->createNewChildElement ("N");
            n->setAttribute ("k", proxy->bank);
            n->setAttribute ("i", proxy->index);
            n->setAttribute ("name", proxy->getName (1024));
        }
    }

    copyXmlToBinary (root, destData);
}

void VarnelProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const auto xml = varnel::stateBlock::parse (data, sizeInBytes);

    // Tags are case-sensitive; the framework's own check is not.
    if (xml == nullptr || xml->getTagName() != "VARNEL")
        return;

    restoreTimeMs.store (juce::Time::getMillisecondCounter());

    if (auto* tree = xml->getChildByName (parameters.state.getType()))
    {
        varnel::stateBlock::replaceNonFiniteValues (*tree, parameters);
        parameters.replaceState (juce::ValueTree::fromXml (*tree));
    }

    Restore restore;
    restore.mode = xml->getIntAttribute ("mode", 0) == 1 ? 1 : 0;

    if (auto* plugin = xml->getChildByName ("PLUGIN"))
        restore.load = restore.description.loadFromXml (*plugin);

    for (auto* state : xml->getChildWithTagNameIterator ("STATE"))
    {
        const auto slot = state->getIntAttribute ("slot", 0);

        if (slot == 0 || slot == 1)
            restore.states[(size_t) slot] = varnel::stateBlock::decode (state->getAllSubText());
    }

    if (auto* names = xml->getChildByName ("NAMES"))
    {
        for (auto* n : names->getChildWithTagNameIterator ("N"))
        {
            if (! n->hasAttribute ("k") || ! n->hasAttribute ("i"))
                continue;

            const auto bank = n->getIntAttribute ("k");
            const auto index = n->getIntAttribute ("i");

            if ((bank == 0 || bank == 1) && index >= 0 && index < numProxiesPerBank)
                getProxy (bank, index).setRememberedName (n->getStringAttribute ("name"));
        }

        listRefreshPending.store (true);
    }

    juce::WeakReference<VarnelProcessor> weakThis (this);
    auto apply = [weakThis, restore]
    {
        if (auto* self = weakThis.get())
            self->applyRestore (restore);
    };

    if (juce::MessageManager::existsAndIsCurrentThread())
        apply();
    else
        juce::MessageManager::callAsync (std::move (apply));
}

void VarnelProcessor::applyRestore (const Restore& restore)
{
    if (restore.load)
    {
        loadPlugin (restore.description, restore.mode, restore.states[0], restore.states[1], true);
        return;
    }

    mode = restore.mode;
    removePlugin();
}
