// The chosen plug-in: loading it, swapping its instances in, the mode, the proxies and the async update.
#include "VarnelProcessor.h"

#include "FailedLoadText.h"

#include "StartupPlugin.h"
#include "StateBlock.h"

#include "remotehost/RemotePluginInstance.h"

namespace varnel
{
//==============================================================================
void VarnelProcessor::loadPlugin (const juce::PluginDescription& description, varnel::Mode newMode, const juce::MemoryBlock& state0,
                                  const juce::MemoryBlock& state1, bool allowSynchronous)
{
    VARNEL_CHECK_MESSAGE_THREAD();

    // The caller may pass our own members.
    const auto requested = description;
    const std::array<juce::MemoryBlock, 2> states { state0, state1 };

    // What an earlier load holds goes before setUp starts a new one, and outside setupLock, which
    // must not be held around hosted calls.
    loader.discardInstances();

    {
        const std::lock_guard<std::mutex> sl (setupLock);
        loader.setUp (requested, newMode, states, allowSynchronous);

        if (ownProcess)
            loader.runInOwnProcess (helperExecutable);

        // Set on request rather than on success: while loading, and after a failure, the chosen
        // plug-in is the one asked for, and restartPlugin can load it again.
        chosen = requested;
        pluginChosen = true;
        mode = newMode;
    }

    crashShown = false;
    loadState.store (LoadState::loading);
    setStatusText ("Loading...");
    sendChangeMessage();
    // Comes last because a synchronous load may end inside this call; the "Loading..." state and
    // text set above would otherwise overwrite what loadEnded wrote.
    loader.begin();
}

varnel::Loader::Preparation VarnelProcessor::LoaderOwner::currentPreparation() const
{
    // Read when the loader asks, so a prepareToPlay that came after the request counts.
    return { processor.preparedRate, processor.preparedBlockSize, processor.isNonRealtime() };
}

void VarnelProcessor::LoaderOwner::loadEnded (std::array<varnel::Slot, 2>& slots, int count, varnel::Mode layoutMode,
                                              const juce::PluginDescription& filled, const juce::String& error, bool settingsRefused)
{
    processor.loadEnded (slots, count, layoutMode, filled, error, settingsRefused);
}

void VarnelProcessor::loadEnded (std::array<varnel::Slot, 2>& newSlots, int count, varnel::Mode layoutMode, juce::PluginDescription filled,
                                 const juce::String& error, bool settingsRefused)
{
    VARNEL_CHECK_MESSAGE_THREAD();

    if (error.isNotEmpty())
    {
        {
            const std::lock_guard<std::mutex> sl (setupLock);
            // Ended but not cleared: currentStates still takes the settings from the loader when
            // the load is tried again.
            loader.markEnded();
        }

        std::array<varnel::Slot, 2> none;
        // Swapping in an empty set takes the previous plug-in out, so it does not play on under
        // the failed one's name.
        installInstances (none, 0, layoutMode);
        loadState.store (LoadState::failed);
        setStatusText (failedLoadText (chosen, error));
        sendChangeMessage();
        return;
    }

    // The instance stamps its description with the time of asking; a project that
    // named the plug-in keeps its own, so that it saves back the way it was opened.
    if (chosen.lastInfoUpdateTime != juce::Time())
        filled.lastInfoUpdateTime = chosen.lastInfoUpdateTime;

    installInstances (newSlots, count, layoutMode);

    {
        const std::lock_guard<std::mutex> sl (setupLock);
        chosen = filled;
        loader.clear();
    }

    loadState.store (LoadState::running);
    setStatusText (settingsRefused ? chosen.name + " started from its defaults: its saved settings could not be read" : juce::String());
    sendChangeMessage();
}

// Swaps newSlots with the live set and deletes what comes back in the same array. Two empty slots
// and a count of 0 unload the plug-in.
void VarnelProcessor::installInstances (std::array<varnel::Slot, 2>& newSlots, int count, varnel::Mode layoutMode)
{
    VARNEL_CHECK_MESSAGE_THREAD();
    // updateLatency takes the guard again while it is held here, so the guard must stay one that a
    // thread can take twice.
    const varnel::HostingGuard::Scoped access (hosted.guard());

    hosted.setSwapping (true);
    // Synchronous, so that listeners see isSwapping() and can let go of the old instances while
    // these still exist; a posted message would arrive after they are deleted.
    sendSynchronousChangeMessage();

    // The proxies let go of the old instances before the exchange; mapProxies ties them to the new
    // ones at the end.
    proxyBank.unhookAll();
    hosted.exchange (newSlots, count, layoutMode);
    meters.restart();
    // The flag tells of the previous instances; left true, it would hide the first muted block of
    // the new ones from the status text.
    nonFiniteShown = false;
    hosted.setSwapping (false);

    // The audio thread can no longer reach the previous instances.
    for (auto& old : newSlots)
        if (old.instance != nullptr)
            old.instance->removeListener (&hostedReports);

    varnel::deleteInstances (newSlots, hosted.guard());

    // Latency and proxies are both read from the live set, so they follow the exchange, and
    // listeners hear of the new set once both are up to date.
    updateLatency();
    mapProxies();
    sendSynchronousChangeMessage();
}

void VarnelProcessor::removePlugin()
{
    VARNEL_CHECK_MESSAGE_THREAD();

    loader.discardInstances();

    {
        const std::lock_guard<std::mutex> sl (setupLock);
        loader.cancel();
        pluginChosen = false;
    }

    proxyBank.clearRemembered();

    std::array<varnel::Slot, 2> none;
    // The mode is passed on unchanged, so the next plug-in can be loaded in it.
    installInstances (none, 0, mode);
    loadState.store (LoadState::empty);
    setStatusText ({});
    sendChangeMessage();
}

void VarnelProcessor::setMode (varnel::Mode newMode)
{
    VARNEL_CHECK_MESSAGE_THREAD();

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
    auto state0 = loader.states()[0];
    auto state1 = loader.states()[1];

    // While a load is in flight, the loader's settings stand. Otherwise slot 0 gives both: going
    // from Dual mono with settings A and B to Stereo loads A twice, and B is dropped.
    if (! loader.inFlight() && hosted.instance (0) != nullptr)
    {
        state0 = liveState (0);
        state1 = state0;
    }

    loadPlugin (chosen, newMode, state0, state1, false);
}

std::array<juce::MemoryBlock, 2> VarnelProcessor::currentStates()
{
    auto states = loader.states();

    // During a load the live set can still be the previous plug-in, while chosen already names the
    // new one, so the loader's settings are used. Otherwise each live slot replaces its own entry;
    // in Stereo only entry 0 changes.
    if (! loader.inFlight() && hosted.instance (0) != nullptr)
        for (int slot = 0; slot < hosted.count(); ++slot)
            states[(size_t) slot] = liveState (slot);

    return states;
}

void VarnelProcessor::setOwnProcess (bool shouldRunInOwnProcess)
{
    VARNEL_CHECK_MESSAGE_THREAD();

    if (shouldRunInOwnProcess == ownProcess)
        return;

    {
        const std::lock_guard<std::mutex> sl (setupLock);
        ownProcess = shouldRunInOwnProcess;
    }

    updateHostDisplay (juce::AudioProcessorListener::ChangeDetails().withNonParameterStateChanged (true));

    if (! pluginChosen)
    {
        sendChangeMessage();
        return;
    }

    // Taken while the old instances are still live; loadPlugin replaces both them and the loader's
    // settings.
    const auto states = currentStates();
    loadPlugin (chosen, mode, states[0], states[1], false);
}

bool VarnelProcessor::hasCrashed() const noexcept
{
    // Two ways to lose a helper: while playing, where loadState stays running and crashShown
    // tells, or while loading, where the load has failed and the loader knows why.
    return crashShown || (loadState.load() == LoadState::failed && loader.lostHelper());
}

void VarnelProcessor::restartPlugin()
{
    VARNEL_CHECK_MESSAGE_THREAD();

    if (! pluginChosen || ! hasCrashed())
        return;

    const auto states = currentStates();
    loadPlugin (chosen, mode, states[0], states[1], false);
}

juce::File VarnelProcessor::defaultHelper()
{
    // Static, so that its address lies in the binary holding this code and the helper is looked
    // for beside that, not beside the host's executable. A plain local would give an address on
    // the stack.
    static const int anchor = 0;
    return varnel::remotehost::helperBeside (&anchor);
}

void VarnelProcessor::noticeLostHelper()
{
    VARNEL_CHECK_MESSAGE_THREAD();

    if (crashShown || loadState.load() != LoadState::running)
        return;

    // Null for an empty slot and for an instance in the host's own process alike; neither has a
    // helper to lose.
    auto* remote = dynamic_cast<varnel::remotehost::RemotePluginInstance*> (hosted.instance (0));

    if (remote == nullptr || remote->getHelper().isAlive())
        return;

    // Set once per crash: later ticks return early above, and timerCallback stops publishing audio
    // status, which would replace this text. The next loadPlugin clears it.
    crashShown = true;
    // Stays 0 when no time is given, and the text then leaves it out; otherwise it reads like "Its
    // settings from 14:05 are kept."
    juce::int64 keptAt = 0;
    remote->getKeptState (&keptAt);
    setStatusText (chosen.name + " crashed. " + (keptAt > 0 ? "Its settings from " + juce::Time (keptAt).formatted ("%H:%M") + " are kept." : juce::String ("Its settings are kept.")));
    sendChangeMessage();
}

void VarnelProcessor::keepHostedStateWhenSettled()
{
    VARNEL_CHECK_MESSAGE_THREAD();

    // Only a helper's state is lost with it; in the host's process nothing is asked.
    std::array<varnel::remotehost::RemotePluginInstance*, 2> remotes {};
    // Summed over both instances: 3 late blocks on one and 2 on the other make 5.
    std::uint32_t late = 0;

    for (int slot = 0; slot < hosted.count(); ++slot)
        if ((remotes[(size_t) slot] = dynamic_cast<varnel::remotehost::RemotePluginInstance*> (hosted.instance (slot))) != nullptr)
            late += remotes[(size_t) slot]->getLateBlocks();

    const auto edits = proxyBank.editCount();

    if (remotes[0] == nullptr || crashShown || loader.inFlight())
    {
        editSettling.forget (edits);
        return;
    }

    if (! editSettling.isDue (edits, settlingClock(), late))
        return;

    // Each instance keeps the state it gives (with the call's timeout); a save asks again.
    for (int slot = 0; slot < hosted.count(); ++slot)
        if (remotes[(size_t) slot] != nullptr && remotes[(size_t) slot]->getHelper().isAlive())
            juce::ignoreUnused (liveState (slot));
}

juce::MemoryBlock VarnelProcessor::liveState (int slot)
{
    // Answers an empty block when the slot has no instance or the call throws; callers cannot tell
    // the two apart.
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
            // Drops whatever was written before the throw, so that half a state is not loaded
            // later.
            block.reset();
        }
    }

    return block;
}

void VarnelProcessor::stopHosted (const juce::String& reason)
{
    hosted.stop();
    setStatusText (chosen.name + " " + reason);
    // Runs on the host's thread when a prepare or release fails, so the latency update and the
    // change message are left to handleAsyncUpdate on the message thread.
    triggerAsyncUpdate();
}

void VarnelProcessor::setLinked (bool shouldBeLinked)
{
    if (! proxyBank.dualLink().setOn (shouldBeLinked))
        return;

    // Saved with the project but no parameter: the host is told the project changed.
    updateHostDisplay (juce::AudioProcessorListener::ChangeDetails().withNonParameterStateChanged (true));
    sendChangeMessage();
}

//==============================================================================
void VarnelProcessor::mapProxies()
{
    VARNEL_CHECK_MESSAGE_THREAD();

    // Remembers the value the proxies are mapped with, so that handleAsyncUpdate can tell when
    // they need mapping again.
    msActiveAtLabel = varnel::isOn (msOn);
    proxyBank.map (hosted.instance (0), hosted.count() == 2 ? hosted.instance (1) : nullptr, msActiveAtLabel);
}

void VarnelProcessor::parameterChanged (const juce::String&, float)
{
    // A parameter can change on any thread, the audio thread included, so the work waits for the
    // message thread.
    triggerAsyncUpdate();
}

void VarnelProcessor::handleAsyncUpdate()
{
    VARNEL_CHECK_MESSAGE_THREAD();

    // Several triggers can merge into one call that does not say which came, so each step here
    // checks the present state for itself.
    updateLatency();

    if (hostedReports.takeParameterInfoChange())
        proxyBank.refreshTargetInfo();

    const auto msActive = varnel::isOn (msOn);

    if (msActive != msActiveAtLabel)
    {
        // With fewer than two instances only the record follows the switch. With two, the proxies
        // are mapped again, which also updates the record.
        if (hosted.count() < 2)
            msActiveAtLabel = msActive;
        else
            mapProxies();
    }

    sendChangeMessage();
}

void VarnelProcessor::timerCallback()
{
    VARNEL_CHECK_MESSAGE_THREAD();

    // updateLatency leaves a total unreported when shouldReport declines it; this asks again once
    // a report is due.
    if (latencyReport.isDue())
        updateLatency();

    // First of the three: a crash noticed here keeps this same tick from asking the dead helper
    // for its state and from writing over the crash text.
    noticeLostHelper();
    keepHostedStateWhenSettled();

    if (! crashShown)
        publishStatusFromAudio();

    proxyBank.dualLink().notifyFollowers();

    if (proxyBank.publishListingIfDue())
        updateHostDisplay (juce::AudioProcessorListener::ChangeDetails().withParameterInfoChanged (true));
}

void VarnelProcessor::publishStatusFromAudio()
{
    VARNEL_CHECK_MESSAGE_THREAD();

    // Returns at once, so that the check for invalid audio below cannot replace this text in the
    // same tick.
    if (hosted.takeFailureWhileRunning())
    {
        setStatusText (chosen.name + " stopped working");
        sendChangeMessage();
        return;
    }

    const auto nonFinite = hosted.putsOutNonFinite();

    // Acts on a change only, and not over the text of a stop, a load or a failure. nonFiniteShown
    // keeps its value then, so a change still standing is shown once the plug-in runs.
    if (nonFinite == nonFiniteShown || hosted.isStopped() || loadState.load() != LoadState::running)
        return;

    nonFiniteShown = nonFinite;
    setStatusText (nonFinite ? chosen.name + " puts out invalid audio (muted)" : juce::String());
    sendChangeMessage();
}

void VarnelProcessor::loadBenchPlugin()
{
    if (startupHooks.hostedPlugin.isEmpty())
        return;

    mode = startupHooks.hostedMode;

    // Hosts read the parameter list as soon as the plug-in exists, so the load is done
    // before the constructor returns. A plug-in chosen, removed or restored before the
    // load runs is what was asked for.
    juce::WeakReference<VarnelProcessor> weakThis (this);
    const auto load = [weakThis, generation = loader.generation()]
    {
        // The weak reference covers a processor deleted before the load runs. Both slots get the
        // same saved state, and the last argument allows a synchronous load.
        if (auto* self = weakThis.get(); self != nullptr && self->loader.generation() == generation)
            self->loadPlugin (varnel::describeStartupPlugin (self->startupHooks, self->formatManager, self->hosted.guard()), self->mode, self->startupHooks.hostedState, self->startupHooks.hostedState, true);
    };

    auto* mm = juce::MessageManager::getInstance();

    // Posting the load from this thread and then waiting for it would block the very thread that
    // has to run it.
    if (mm->isThisTheMessageThread())
    {
        load();
        return;
    }

    // A VST3 host creates the plug-in on its own thread while the framework's message
    // thread is free. One that holds that thread meanwhile gets the load later instead.
    auto done = std::make_shared<juce::WaitableEvent>();
    // The event is shared with the callback because the wait can give up after 20 seconds; the
    // load may then still run and signal after this function has returned.
    juce::MessageManager::callAsync ([load, done]
                                     {
                                         load();
                                         done->signal(); });

    // A thread that holds the message lock would keep the load from running while it waits, and
    // sit out the whole 20 seconds.
    if (! mm->currentThreadHasLockedMessageManager())
        done->wait (benchLoadWaitMs);
}
} // namespace varnel
