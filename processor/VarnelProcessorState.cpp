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

/** What a restore would bring back, as one consistent copy. */
struct VarnelProcessor::SavedSetup
{
    int mode = 0;
    bool chosen = false;
    bool loadInFlight = false;
    int generation = 0;
    int numLive = 0;
    juce::PluginDescription description;
    std::array<juce::MemoryBlock, 2> states;
};

VarnelProcessor::SavedSetup VarnelProcessor::takeSetup() const
{
    const std::lock_guard<std::mutex> sl (setupLock);
    SavedSetup setup;
    setup.mode = mode;
    setup.chosen = pluginChosen;
    setup.loadInFlight = pending.loadPending;
    setup.generation = generation;
    setup.numLive = hosted.count();
    setup.description = chosen;
    setup.states = pending.states;
    return setup;
}

void VarnelProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    // A host may save from any thread, also while a slow load runs on the message
    // thread: a load in flight is written as the block that started it holds it,
    // without waiting for it. Only live instances are asked for their state.
    auto setup = takeSetup();
    juce::XmlElement root ("VARNEL");
    root.setAttribute ("version", 1);
    root.setAttribute ("mode", setup.mode);

    if (auto tree = parameters.copyState().createXml())
        root.addChildElement (tree.release());

    if (setup.chosen)
    {
        auto states = setup.states;

        if (! setup.loadInFlight && setup.numLive > 0)
        {
            const varnel::HostingGuard::Scoped access (hosted.guard());
            const auto now = takeSetup();

            // Unless a load started while we waited, the live instances are what is saved.
            if (! now.loadInFlight && now.generation == setup.generation && now.numLive > 0)
            {
                for (int slot = 0; slot < now.numLive; ++slot)
                    states[(size_t) slot] = liveState (slot);
            }
            else
            {
                setup = now;
                states = now.states;
            }
        }

        root.addChildElement (setup.description.createXml().release());

        for (int slot = 0; slot < 2; ++slot)
        {
            const auto& state = states[(size_t) slot];

            if (state.isEmpty())
                continue;

            auto* element = root.createNewChildElement ("STATE");
            element->setAttribute ("slot", slot);
            element->addTextElement (state.toBase64Encoding());
        }

        // A proxy without a target keeps the name a project gave it, so that a
        // missing plug-in's names survive any number of saves. While a load is in
        // flight only those names are the pending plug-in's.
        auto* names = root.createNewChildElement ("NAMES");

        for (auto* proxy : proxyBank.all())
        {
            const auto mapped = ! setup.loadInFlight && proxy->hasTarget();

            if (! mapped && proxy->getRememberedName().isEmpty())
                continue;

            auto* n = names->createNewChildElement ("N");
            n->setAttribute ("k", proxy->bank);
            n->setAttribute ("i", proxy->index);
            n->setAttribute ("name", mapped ? proxy->getName (1024) : proxy->getRememberedName());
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

    proxyBank.noteRestore();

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

        proxyBank.requestListing();
    }

    // The same plug-in in the same mode takes its settings where it is, on this
    // thread, so whoever reads the parameters next reads the restored ones.
    if (! juce::MessageManager::existsAndIsCurrentThread() && restoreInPlace (restore))
        return;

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

bool VarnelProcessor::restoreInPlace (const Restore& restore)
{
    if (! restore.load)
        return false;

    const auto sameSetup = [&] (const SavedSetup& setup)
    {
        return setup.chosen && ! setup.loadInFlight && setup.mode == restore.mode && setup.numLive == (restore.mode == 1 ? 2 : 1) && setup.description.pluginFormatName == restore.description.pluginFormatName && setup.description.fileOrIdentifier == restore.description.fileOrIdentifier && setup.description.uniqueId == restore.description.uniqueId;
    };

    if (! sameSetup (takeSetup()))
        return false;

    const varnel::HostingGuard::Scoped access (hosted.guard());
    const auto setup = takeSetup();

    if (! sameSetup (setup))
        return false;

    juce::String failure;

    for (int slot = 0; slot < setup.numLive; ++slot)
    {
        auto* instance = hosted.instance (slot);
        const auto& state = restore.states[(size_t) slot];

        if (instance == nullptr || state.isEmpty())
            continue;

        try
        {
            instance->setStateInformation (state.getData(), (int) state.getSize());
        }
        catch (const std::exception& e)
        {
            failure = "could not take its saved settings (" + juce::String (e.what()) + ")";
        }
        catch (...)
        {
            failure = "could not take its saved settings";
        }
    }

    // The proxies read their targets; the names the block gave are the live ones.
    proxyBank.clearRememberedNamesOfMapped();

    if (failure.isNotEmpty())
        stopHosted (failure);

    return true;
}

void VarnelProcessor::applyRestore (const Restore& restore)
{
    if (restoreInPlace (restore))
        return;

    if (restore.load)
    {
        loadPlugin (restore.description, restore.mode, restore.states[0], restore.states[1], true);
        return;
    }

    {
        const std::lock_guard<std::mutex> sl (setupLock);
        mode = restore.mode;
    }

    removePlugin();
}
