// The saved state: parameters, mode, the hosted plug-in with its own state, and the proxy names.
#include "VarnelProcessor.h"

#include "StateBlock.h"
#include "SavedSetup.h"

#include <limits>

namespace varnel
{
struct VarnelProcessor::Restore
{
    varnel::Mode mode = varnel::Mode::stereo;
    bool ownProcess = varnel::SavedSetup::ownProcessByDefault;
    bool load = false;
    juce::PluginDescription description;
    std::array<juce::MemoryBlock, 2> states;
};

/** What a restore would bring back, as one consistent copy. */
struct VarnelProcessor::SetupCopy
{
    varnel::Mode mode = varnel::Mode::stereo;
    bool ownProcess = varnel::SavedSetup::ownProcessByDefault;
    bool chosen = false;
    bool loadInFlight = false;
    int generation = 0;
    int numLive = 0;
    juce::PluginDescription description;
    std::array<juce::MemoryBlock, 2> states;
};

VarnelProcessor::SetupCopy VarnelProcessor::takeSetup() const
{
    const std::lock_guard<std::mutex> sl (setupLock);
    SetupCopy setup;
    setup.mode = mode;
    setup.ownProcess = ownProcess;
    setup.chosen = pluginChosen;
    setup.loadInFlight = loader.inFlight();
    setup.generation = loader.generation();
    setup.numLive = hosted.count();
    setup.description = chosen;
    setup.states = loader.states();
    return setup;
}

void VarnelProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    VARNEL_CHECK_NOT_AUDIO_THREAD();
    // A host may save from any thread, also while a slow load runs on the message
    // thread: a load in flight is written as the block that started it holds it,
    // without waiting for it. Only live instances are asked for their state.
    auto setup = takeSetup();
    varnel::SavedSetup saved;
    saved.mode = setup.mode;
    saved.linked = proxyBank.isLinked();
    saved.ownProcess = setup.ownProcess;
    saved.parameters = parameters.copyState().createXml();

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

        saved.mode = setup.mode;
        saved.plugin = setup.description;
        saved.states = states;
        saved.names.emplace();

        // A proxy without a target keeps the name a project gave it, so that a
        // missing plug-in's names survive any number of saves. While a load is in
        // flight only those names are the pending plug-in's.
        for (auto* proxy : proxyBank.all())
        {
            const auto mapped = ! setup.loadInFlight && proxy->hasTarget();

            if (mapped || proxy->getRememberedName().isNotEmpty())
                saved.names->push_back ({ proxy->bank, proxy->index, mapped ? proxy->getName (1024) : proxy->getRememberedName(),
                                          mapped ? proxy->getValue() : proxy->getRememberedValue() });
        }
    }

    copyXmlToBinary (*saved.toXml(), destData);
}

bool VarnelProcessor::takesState (const void* data, size_t size) const
{
    if (size > (size_t) std::numeric_limits<int>::max())
        return false;

    const auto xml = varnel::stateBlock::parse (data, (int) size);
    return xml != nullptr && varnel::SavedSetup::fromXml (*xml, parameters.state.getType()).has_value();
}

void VarnelProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    VARNEL_CHECK_NOT_AUDIO_THREAD();
    const auto xml = varnel::stateBlock::parse (data, sizeInBytes);
    auto saved = xml != nullptr ? varnel::SavedSetup::fromXml (*xml, parameters.state.getType()) : std::nullopt;

    if (! saved.has_value())
        return;

    proxyBank.noteRestore();

    if (proxyBank.dualLink().setOn (saved->linked))
        sendChangeMessage();

    if (saved->parameters != nullptr)
    {
        varnel::stateBlock::keepKnownParameters (*saved->parameters, parameters);
        parameters.replaceState (juce::ValueTree::fromXml (*saved->parameters));
    }

    Restore restore;
    restore.mode = saved->mode;
    restore.ownProcess = saved->ownProcess;
    restore.load = saved->plugin.has_value();

    if (restore.load)
        restore.description = *saved->plugin;

    restore.states = saved->states;

    if (saved->names.has_value())
    {
        for (const auto& entry : *saved->names)
        {
            auto& proxy = getProxy (entry.bank, entry.index);
            proxy.setRememberedName (entry.name);
            proxy.setRememberedValue (entry.value.value_or (0.0f));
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

    const auto sameSetup = [&] (const SetupCopy& setup)
    {
        return setup.chosen && ! setup.loadInFlight && setup.mode == restore.mode && setup.ownProcess == restore.ownProcess && setup.numLive == varnel::instancesFor (restore.mode) && setup.description.pluginFormatName == restore.description.pluginFormatName && setup.description.fileOrIdentifier == restore.description.fileOrIdentifier && setup.description.uniqueId == restore.description.uniqueId;
    };

    if (! sameSetup (takeSetup()))
        return false;

    const varnel::HostingGuard::Scoped access (hosted.guard());
    const auto setup = takeSetup();

    if (! sameSetup (setup))
        return false;

    juce::String failure;
    // What the instances report while they take their settings is no edit to link.
    const varnel::DualLink::Hold holdLink (proxyBank.dualLink());

    for (int slot = 0; slot < setup.numLive; ++slot)
        if (const auto text = giveState (slot, restore.states[(size_t) slot]); text.isNotEmpty())
            failure = text;

    // The proxies read their targets; the names the block gave are the live ones.
    proxyBank.clearRememberedOfMapped();
    proxyBank.dualLink().noteValues();

    if (failure.isNotEmpty())
        stopHosted (failure);

    return true;
}

juce::String VarnelProcessor::giveState (int slot, const juce::MemoryBlock& state)
{
    auto* instance = hosted.instance (slot);

    if (instance == nullptr || state.isEmpty())
        return {};

    if (! varnel::stateBlock::isSafeForFrameworkReader (state.getData(), (int) state.getSize()))
        return "could not read its saved settings";

    try
    {
        instance->setStateInformation (state.getData(), (int) state.getSize());
    }
    catch (const std::exception& e)
    {
        return "could not take its saved settings (" + juce::String (e.what()) + ")";
    }
    catch (...)
    {
        return "could not take its saved settings";
    }

    return {};
}

void VarnelProcessor::applyRestore (const Restore& restore)
{
    VARNEL_CHECK_MESSAGE_THREAD();

    if (restoreInPlace (restore))
        return;

    {
        const std::lock_guard<std::mutex> sl (setupLock);
        ownProcess = restore.ownProcess;
    }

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
} // namespace varnel
