// Hosted instances: loading, layout negotiation, swapping, proxies and the async update.
#include "VarnelProcessor.h"

#include "StateBlock.h"

namespace
{
juce::AudioChannelSet canonicalSet (int channels)
{
    return channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
}

/** The layout with the main buses replaced, the others disabled or kept. */
juce::AudioProcessor::BusesLayout withMainBuses (juce::AudioProcessor::BusesLayout layout, const juce::AudioChannelSet& in,
                                                 const juce::AudioChannelSet& out, bool disableOthers)
{
    layout.inputBuses.getReference (0) = in;
    layout.outputBuses.getReference (0) = out;

    if (disableOthers)
    {
        for (int i = 1; i < layout.inputBuses.size(); ++i)
            layout.inputBuses.getReference (i) = juce::AudioChannelSet::disabled();

        for (int i = 1; i < layout.outputBuses.size(); ++i)
            layout.outputBuses.getReference (i) = juce::AudioChannelSet::disabled();
    }

    return layout;
}

bool applyMainBuses (juce::AudioPluginInstance& instance, const juce::AudioProcessor::BusesLayout& current,
                     const juce::AudioChannelSet& in, const juce::AudioChannelSet& out)
{
    return instance.setBusesLayout (withMainBuses (current, in, out, true)) || instance.setBusesLayout (withMainBuses (current, in, out, false));
}

int mainBusChannels (const juce::AudioProcessor& instance, bool isInput)
{
    return instance.getBusCount (isInput) > 0 ? instance.getChannelCountOfBus (isInput, 0) : 0;
}

juce::String failureText (const char* what, const std::exception* e)
{
    const juce::String reason = e != nullptr ? juce::String (e->what()) : juce::String();
    return reason.isNotEmpty() ? juce::String (what) + " (" + reason + ")" : juce::String (what);
}

} // namespace

//==============================================================================
void VarnelProcessor::loadPlugin (const juce::PluginDescription& description, int newMode, const juce::MemoryBlock& state0,
                                  const juce::MemoryBlock& state1, bool allowSynchronous)
{
    JUCE_ASSERT_MESSAGE_THREAD

    // The caller may pass our own members.
    const auto requested = description;
    const auto firstState = state0;
    const auto secondState = state1;

    std::array<varnel::Slot, 2> previous;
    std::swap (previous, pending.slots);
    deleteUnderGuard (previous);

    {
        const std::lock_guard<std::mutex> sl (setupLock);
        pending = varnel::PendingLoad();
        ++generation;
        pending.token = generation;
        pending.mode = newMode;
        pending.needed = newMode == 1 ? 2 : 1;
        pending.description = requested;
        pending.states = { firstState, secondState };
        pending.allowSynchronous = allowSynchronous;
        pending.loadPending = true;

        chosen = requested;
        pluginChosen = true;
        mode = newMode;
    }

    loadState.store (LoadState::loading);
    setStatusText ("Loading...");
    sendChangeMessage();
    createInstance (generation, 0);
}

void VarnelProcessor::createInstance (int token, int slot)
{
    juce::AudioPluginFormat* format = nullptr;

    for (auto* f : formatManager.getFormats())
    {
        if (f->getName() == pending.description.pluginFormatName)
        {
            format = f;
            break;
        }
    }

    const auto canCreateHere = format != nullptr && ! format->requiresUnblockedMessageThreadDuringCreation (pending.description);

    if (canCreateHere && pending.allowSynchronous)
    {
        createNow (token, slot);
        return;
    }

    juce::WeakReference<VarnelProcessor> weakThis (this);

    // Created from a call of our own, so that a plug-in that throws ends as a failed load.
    if (canCreateHere || format == nullptr)
    {
        juce::MessageManager::callAsync ([weakThis, token, slot]
                                         {
                                             if (auto* self = weakThis.get())
                                                 if (token == self->generation)
                                                     self->createNow (token, slot); });
        return;
    }

    formatManager.createPluginInstanceAsync (pending.description, preparedRate, preparedBlockSize,
                                             [weakThis, token, slot] (std::unique_ptr<juce::AudioPluginInstance> instance, const juce::String& error)
                                             {
                                                 // Whatever is not taken is deleted with the pointer.
                                                 if (auto* self = weakThis.get())
                                                     self->instanceCreated (token, slot, instance, error);
                                             });
}

void VarnelProcessor::createNow (int token, int slot)
{
    std::unique_ptr<juce::AudioPluginInstance> instance;
    juce::String error;

    {
        const varnel::HostingGuard::Scoped access (hosted.guard());

        try
        {
            instance = formatManager.createPluginInstance (pending.description, preparedRate, preparedBlockSize, error);
        }
        catch (const std::exception& e)
        {
            error = failureText ("could not be loaded", &e);
        }
        catch (...)
        {
            error = failureText ("could not be loaded", nullptr);
        }
    }

    instanceCreated (token, slot, instance, error);

    if (instance != nullptr)
    {
        const varnel::HostingGuard::Scoped access (hosted.guard());
        instance.reset();
    }
}

bool VarnelProcessor::instanceCreated (int token, int slot, std::unique_ptr<juce::AudioPluginInstance>& instance, const juce::String& error)
{
    if (token != generation)
        return false;

    if (instance != nullptr)
    {
        {
            const varnel::HostingGuard::Scoped access (hosted.guard());
            pending.slots[(size_t) slot].reset();
            pending.slots[(size_t) slot].instance = std::move (instance);
        }

        ++pending.created;

        if (pending.created < pending.needed)
        {
            createInstance (token, slot + 1);
            return true;
        }
    }
    else
    {
        pending.error = error.isNotEmpty() ? error : juce::String ("could not be loaded");
    }

    finishLoading (token);
    return true;
}

bool VarnelProcessor::trySetMainLayout (juce::AudioPluginInstance& instance, int inputs, int outputs)
{
    const auto current = instance.getBusesLayout();

    if (current.inputBuses.isEmpty() || current.outputBuses.isEmpty())
        return false;

    if (applyMainBuses (instance, current, canonicalSet (inputs), canonicalSet (outputs)))
        return true;

    // Some formats only take the channel count a plug-in declares, as discrete channels.
    if (current.getMainInputChannels() == inputs && current.getMainOutputChannels() == outputs)
        return true;

    return applyMainBuses (instance, current, juce::AudioChannelSet::discreteChannels (inputs),
                           juce::AudioChannelSet::discreteChannels (outputs));
}

void VarnelProcessor::finishLoading (int token)
{
    if (token != generation)
        return;

    const varnel::HostingGuard::Scoped access (hosted.guard());
    auto error = pending.error;
    auto settingsRefused = false;

    if (error.isEmpty())
    {
        for (int i = 0; i < pending.needed; ++i)
        {
            auto& slot = pending.slots[(size_t) i];
            auto& instance = *slot.instance;

            try
            {
                if (pending.mode == 1)
                {
                    if (! (trySetMainLayout (instance, 1, 1) || trySetMainLayout (instance, 1, 2) || trySetMainLayout (instance, 2, 2)))
                        error = "has no mono or stereo layout";
                }
                else if (! trySetMainLayout (instance, 2, 2))
                {
                    error = "has no stereo in, stereo out layout (try Dual mono)";
                }

                if (error.isNotEmpty())
                    break;

                slot.mainInputs = mainBusChannels (instance, true);
                slot.mainOutputs = mainBusChannels (instance, false);

                if (slot.mainInputs <= 0 || slot.mainOutputs <= 0 || (pending.mode == 0 && (slot.mainInputs == 1 || slot.mainOutputs == 1)))
                {
                    error = "has no usable input and output";
                    break;
                }

                const auto& state = pending.states[(size_t) i];

                // The framework's own reader never returns from some blocks: those are
                // not handed over, and the plug-in starts from its defaults.
                if (state.getSize() > 0 && varnel::stateBlock::isSafeForFrameworkReader (state.getData(), (int) state.getSize()))
                    instance.setStateInformation (state.getData(), (int) state.getSize());
                else if (state.getSize() > 0)
                    settingsRefused = true;

                varnel::HostedSet::prepareInstance (slot, preparedRate, preparedBlockSize, isNonRealtime());
            }
            catch (const std::exception& e)
            {
                error = failureText ("failed while starting", &e);
            }
            catch (...)
            {
                error = failureText ("failed while starting", nullptr);
            }

            if (error.isNotEmpty())
                break;

            instance.addListener (this);
        }
    }

    if (error.isNotEmpty())
    {
        for (auto& slot : pending.slots)
            if (slot.instance != nullptr)
                slot.instance->removeListener (this);

        deleteUnderGuard (pending.slots);

        {
            const std::lock_guard<std::mutex> sl (setupLock);
            pending.loadPending = false;
        }

        std::array<varnel::Slot, 2> none;
        installInstances (none, 0, pending.mode);
        loadState.store (LoadState::failed);
        setStatusText (chosen.name + " " + error);
        sendChangeMessage();
        return;
    }

    std::array<varnel::Slot, 2> fresh;
    const auto count = pending.needed;
    const auto layoutMode = pending.mode;

    juce::PluginDescription filled;
    pending.slots[0].instance->fillInPluginDescription (filled);

    // The instance stamps its description with the time of asking; a project that
    // named the plug-in keeps its own, so that it saves back the way it was opened.
    if (chosen.lastInfoUpdateTime != juce::Time())
        filled.lastInfoUpdateTime = chosen.lastInfoUpdateTime;

    std::swap (fresh, pending.slots);
    installInstances (fresh, count, layoutMode);

    {
        const std::lock_guard<std::mutex> sl (setupLock);
        chosen = filled;
        pending = varnel::PendingLoad();
    }

    loadState.store (LoadState::running);
    setStatusText (settingsRefused ? chosen.name + " started from its defaults: its saved settings could not be read" : juce::String());
    sendChangeMessage();
}

void VarnelProcessor::installInstances (std::array<varnel::Slot, 2>& newSlots, int count, int layoutMode)
{
    JUCE_ASSERT_MESSAGE_THREAD
    const varnel::HostingGuard::Scoped access (hosted.guard());

    hosted.setSwapping (true);
    sendSynchronousChangeMessage();

    proxyBank.unhookAll();
    hosted.exchange (newSlots, count, layoutMode);
    nonFiniteShown = false;
    hosted.setSwapping (false);

    // The audio thread can no longer reach the previous instances.
    for (auto& old : newSlots)
        if (old.instance != nullptr)
            old.instance->removeListener (this);

    deleteUnderGuard (newSlots);

    updateLatency();
    mapProxies();
    sendSynchronousChangeMessage();
}

void VarnelProcessor::deleteUnderGuard (std::array<varnel::Slot, 2>& doomed)
{
    const varnel::HostingGuard::Scoped access (hosted.guard());

    for (auto& slot : doomed)
    {
        try
        {
            if (slot.instance != nullptr)
                slot.instance->releaseResources();

            slot.reset();
        }
        catch (...)
        {
            // A plug-in that throws on the way out is gone all the same.
            slot.instance.release();
            slot.reset();
        }
    }
}

void VarnelProcessor::removePlugin()
{
    JUCE_ASSERT_MESSAGE_THREAD

    std::array<varnel::Slot, 2> previous;
    std::swap (previous, pending.slots);
    deleteUnderGuard (previous);

    {
        const std::lock_guard<std::mutex> sl (setupLock);
        ++generation;
        pluginChosen = false;
        pending = varnel::PendingLoad();
    }

    proxyBank.clearRememberedNames();

    std::array<varnel::Slot, 2> none;
    installInstances (none, 0, mode);
    loadState.store (LoadState::empty);
    setStatusText ({});
    sendChangeMessage();
}

void VarnelProcessor::setMode (int newMode)
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (newMode == mode)
        return;

    if (! pluginChosen)
    {
        {
            const std::lock_guard<std::mutex> sl (setupLock);
            mode = newMode;
        }

        sendChangeMessage();
        return;
    }

    // Both Dual mono instances start from the Stereo instance's settings, and the
    // way back keeps the Mid instance's.
    auto state0 = pending.states[0];
    auto state1 = pending.states[1];

    if (! pending.loadPending && hosted.instance (0) != nullptr)
    {
        state0 = liveState (0);
        state1 = state0;
    }

    loadPlugin (chosen, newMode, state0, state1, false);
}

juce::MemoryBlock VarnelProcessor::liveState (int slot)
{
    const varnel::HostingGuard::Scoped access (hosted.guard());
    juce::MemoryBlock block;

    if (auto* live = hosted.instance (slot))
    {
        try
        {
            live->getStateInformation (block);
        }
        catch (...)
        {
            block.reset();
        }
    }

    return block;
}

void VarnelProcessor::stopHosted (const juce::String& reason)
{
    hosted.stop();
    setStatusText (chosen.name + " " + reason);
    triggerAsyncUpdate();
}

//==============================================================================
void VarnelProcessor::mapProxies()
{
    msActiveAtLabel = varnel::isOn (msOn);
    proxyBank.map (hosted.instance (0), hosted.count() == 2 ? hosted.instance (1) : nullptr, msActiveAtLabel);
}

ProxyParam* VarnelProcessor::proxyFor (juce::AudioProcessor* instance, int index) const noexcept
{
    if (hosted.isSwapping())
        return nullptr;

    return proxyBank.find (hosted.slotOf (instance), index);
}

void VarnelProcessor::audioProcessorParameterChanged (juce::AudioProcessor* instance, int index, float)
{
    // The reported value is not always what the parameter reads (the LV2 host reports
    // an enable port's raw value for its inverted bypass), and the host writes back
    // what it is told.
    if (auto* proxy = proxyFor (instance, index))
        proxy->forwardTargetValue();
}

void VarnelProcessor::audioProcessorParameterChangeGestureBegin (juce::AudioProcessor* instance, int index)
{
    if (auto* proxy = proxyFor (instance, index))
        proxy->beginChangeGesture();
}

void VarnelProcessor::audioProcessorParameterChangeGestureEnd (juce::AudioProcessor* instance, int index)
{
    if (auto* proxy = proxyFor (instance, index))
        proxy->endChangeGesture();
}

void VarnelProcessor::audioProcessorChanged (juce::AudioProcessor*, const juce::AudioProcessorListener::ChangeDetails& details)
{
    if (details.parameterInfoChanged)
        parameterInfoDue.store (true);

    if (details.latencyChanged || details.parameterInfoChanged)
        triggerAsyncUpdate();
}

void VarnelProcessor::parameterChanged (const juce::String&, float)
{
    triggerAsyncUpdate();
}

void VarnelProcessor::handleAsyncUpdate()
{
    updateLatency();

    if (parameterInfoDue.exchange (false))
    {
        proxyBank.refreshTargetInfo();
    }

    const auto msActive = varnel::isOn (msOn);

    if (msActive != msActiveAtLabel)
    {
        if (hosted.count() < 2)
            msActiveAtLabel = msActive;
        else
            mapProxies();
    }

    sendChangeMessage();
}

void VarnelProcessor::timerCallback()
{
    if (latencyReportDue)
        updateLatency();

    publishStatusFromAudio();

    if (proxyBank.publishListingIfDue())
        updateHostDisplay (juce::AudioProcessorListener::ChangeDetails().withParameterInfoChanged (true));
}

void VarnelProcessor::publishStatusFromAudio()
{
    const auto nonFinite = hosted.putsOutNonFinite();

    if (nonFinite == nonFiniteShown || hosted.isStopped() || loadState.load() != LoadState::running)
        return;

    nonFiniteShown = nonFinite;
    setStatusText (nonFinite ? chosen.name + " puts out invalid audio (muted)" : juce::String());
    sendChangeMessage();
}

void VarnelProcessor::postBenchLoad()
{
    const auto identifier = juce::SystemStats::getEnvironmentVariable ("VARNEL_BENCH_HOSTED", {});

    if (identifier.isEmpty())
        return;

    juce::PluginDescription description;
    description.name = identifier;
    description.fileOrIdentifier = identifier;
    // The identifier-based format comes first.
    description.pluginFormatName = formatManager.getFormat (0)->getName();
    mode = juce::SystemStats::getEnvironmentVariable ("VARNEL_BENCH_MODE", {}) == "dual" ? 1 : 0;

    juce::WeakReference<VarnelProcessor> weakThis (this);
    juce::MessageManager::callAsync ([weakThis, description]
                                     {
                                         if (auto* self = weakThis.get())
                                             self->loadPlugin (description, self->mode, {}, {}, false); });
}
