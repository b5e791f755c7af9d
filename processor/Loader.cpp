/*
 * Turns one plug-in description into one or two prepared instances and hands them to the owner.
 * setUp records the load in pending and gives it a token; begin creates slot 0, and
 * instanceCreated either asks for the next slot or moves on to finishLoading. That lays out,
 * restores and prepares the slots in order, then ends in endStarted or endFailed, which both
 * report through owner.loadEnded. Creation may finish at once or in a later message, so results
 * carry their token and are dropped when it no longer equals the generation.
 */
#include "Loader.h"

#include "HostedSet.h"
#include "StateBlock.h"

#include "remotehost/RemotePluginInstance.h"

namespace varnel
{
namespace
{
// Any count other than 1 becomes stereo; chooseLayout asks for 1 and 2 only.
juce::AudioChannelSet canonicalSet (int channels)
{
    return channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
}

/** The layout with the main buses replaced, the others disabled or kept. */
juce::AudioProcessor::BusesLayout withMainBuses (juce::AudioProcessor::BusesLayout layout, const juce::AudioChannelSet& in,
                                                 const juce::AudioChannelSet& out, bool disableOthers)
{
    // Needs a main bus on each side, which trySetMainLayout checks first. The layout came in by
    // value, so the caller's copy stays unchanged for a second attempt.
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

// Asks first with the side buses disabled, and only if that is refused with them left as they are
// in current, for plug-ins that insist on their extra buses.
bool applyMainBuses (juce::AudioPluginInstance& instance, const juce::AudioProcessor::BusesLayout& current,
                     const juce::AudioChannelSet& in, const juce::AudioChannelSet& out)
{
    return instance.setBusesLayout (withMainBuses (current, in, out, true)) || instance.setBusesLayout (withMainBuses (current, in, out, false));
}

// A side without buses counts as 0 channels, which startInstance then rejects.
int mainBusChannels (const juce::AudioProcessor& instance, bool isInput)
{
    return instance.getBusCount (isInput) > 0 ? instance.getChannelCountOfBus (isInput, 0) : 0;
}

// With "failed while starting" and an exception saying "bad state" this gives "failed while
// starting (bad state)"; a null exception or an empty reason leaves the bare text.
juce::String failureText (const char* what, const std::exception* e)
{
    const juce::String reason = e != nullptr ? juce::String (e->what()) : juce::String();
    return reason.isNotEmpty() ? juce::String (what) + " (" + reason + ")" : juce::String (what);
}
} // namespace

Loader::Loader (juce::AudioPluginFormatManager& formats, HostingGuard& guard, juce::AudioProcessorListener& listener, Owner& o)
    : formatManager (formats)
    , hostingGuard (guard)
    , instanceListener (listener)
    , owner (o)
{
}

Loader::~Loader()
{
    // Cleared before the instances go, so a callback arriving from here on finds no loader.
    masterReference.clear();
    discardInstances();
}

void Loader::discardInstances()
{
    // Swapped out first, so pending already holds empty slots while the plug-ins' destructors run.
    // The helper is let go after the instances made in it.
    std::array<Slot, 2> previous;
    std::swap (previous, pending.slots);
    deleteInstances (previous, hostingGuard);
    pending.helper.reset();
}

void Loader::setUp (const juce::PluginDescription& description, Mode mode, const std::array<juce::MemoryBlock, 2>& states, bool allowSynchronous)
{
    VARNEL_CHECK_MESSAGE_THREAD();
    // Replacing pending drops whatever its slots hold, so discardInstances has to come first for
    // those instances to go through deleteInstances.
    pending = PendingLoad();
    // The token is the new generation itself. If load 4 is still in flight, this load becomes 5
    // and a result carrying 4 fails the comparison.
    pending.token = ++currentGeneration;
    pending.mode = mode;
    pending.needed = instancesFor (mode);
    pending.description = description;
    pending.states = states;
    pending.allowSynchronous = allowSynchronous;
    pending.loadPending = true;
}

void Loader::runInOwnProcess (const juce::File& helper)
{
    // setUp starts from an empty PendingLoad, so both values would be lost if they were set before
    // it.
    pending.ownProcess = true;
    pending.helperFile = helper;
}

void Loader::cancel()
{
    VARNEL_CHECK_MESSAGE_THREAD();
    // This number is given to no load, so every token in flight is stale until the next setUp.
    ++currentGeneration;
    pending = PendingLoad();
}

void Loader::begin()
{
    VARNEL_CHECK_MESSAGE_THREAD();
    createInstance (pending.token, 0);
}

// Takes one of three ways: create now, create from a posted message, or let the format create
// asynchronously. All three end in instanceCreated.
void Loader::createInstance (int token, int slot)
{
    VARNEL_CHECK_MESSAGE_THREAD();

    // Stays null when no format has the wanted name. That case goes through createNow as well, so
    // the format manager's error ends the load in the usual way.
    juce::AudioPluginFormat* format = nullptr;

    for (auto* f : formatManager.getFormats())
    {
        if (f->getName() == pending.description.pluginFormatName)
        {
            format = f;
            break;
        }
    }

    // The helper runs its own message loop: nothing here needs to be free meanwhile.
    const auto canCreateHere = pending.ownProcess || (format != nullptr && ! format->requiresUnblockedMessageThreadDuringCreation (pending.description));

    // On this way the whole load, owner.loadEnded included, can finish before begin returns.
    if (canCreateHere && pending.allowSynchronous)
    {
        createNow (token, slot);
        return;
    }

    juce::WeakReference<Loader> weakThis (this);

    // Created from a call of our own, so that a plug-in that throws ends as a failed load.
    if (canCreateHere || format == nullptr)
    {
        juce::MessageManager::callAsync ([weakThis, token, slot]
                                         {
                                             // The loader may be gone or the load replaced by the
                                             // time the message arrives. Checking the token before
                                             // createNow matters because that reads pending, which
                                             // would by then describe another load.
                                             if (auto* self = weakThis.get())
                                                 if (token == self->generation())
                                                     self->createNow (token, slot); });
        return;
    }

    const auto preparation = owner.currentPreparation();
    formatManager.createPluginInstanceAsync (pending.description, preparation.sampleRate, preparation.blockSize,
                                             [weakThis, token, slot] (std::unique_ptr<juce::AudioPluginInstance> instance, const juce::String& error)
                                             {
                                                 // Whatever is not taken is deleted with the pointer.
                                                 if (auto* self = weakThis.get())
                                                     self->instanceCreated (token, slot, instance, error);
                                             });
}

void Loader::createNow (int token, int slot)
{
    VARNEL_CHECK_MESSAGE_THREAD();

    // Declared outside the guarded block, because the result is still needed after the guard is
    // released.
    std::unique_ptr<juce::AudioPluginInstance> instance;
    juce::String error;
    const auto preparation = owner.currentPreparation();

    {
        const HostingGuard::Scoped access (hostingGuard);

        try
        {
            instance = pending.ownProcess ? createRemote (preparation, error)
                                          : formatManager.createPluginInstance (pending.description, preparation.sampleRate, preparation.blockSize, error);
        }
        catch (const std::exception& e)
        {
            // A throw leaves instance null, so instanceCreated treats it like any other failed
            // creation.
            error = failureText ("could not be loaded", &e);
        }
        catch (...)
        {
            error = failureText ("could not be loaded", nullptr);
        }
    }

    instanceCreated (token, slot, instance, error);

    // Still set only when instanceCreated found the token stale and did not take the instance. It
    // is deleted here so that the plug-in's destructor runs under the guard.
    if (instance != nullptr)
    {
        const HostingGuard::Scoped access (hostingGuard);
        instance.reset();
    }
}

std::unique_ptr<juce::AudioPluginInstance> Loader::createRemote (const Preparation& preparation, juce::String& error)
{
    // The first slot starts the helper and a second slot finds it here, so both instances share
    // one process.
    if (pending.helper == nullptr)
    {
        remotehost::RemoteOptions options;
        options.helper = pending.helperFile;
        juce::String reason;
        pending.helper = remotehost::RemotePlugin::start (options, reason);

        if (pending.helper == nullptr)
        {
            // Joins the reason to the sentence: "Helper not found" becomes "could not be loaded:
            // helper not found".
            error = "could not be loaded: " + reason.substring (0, 1).toLowerCase() + reason.substring (1);
            return nullptr;
        }
    }

    auto instance = pending.helper->createInstance (pending.description, preparation.sampleRate, preparation.blockSize, error);

    // Tells a helper that died from a plug-in that was merely refused, whose own error text is
    // kept.
    if (instance == nullptr && ! pending.helper->isAlive())
        error = helperFailure ("while loading");

    return instance;
}

juce::String Loader::helperFailure (const char* when) const
{
    // Needs a helper; the callers test the pointer first.
    return pending.helper->getFailureText() + " " + when;
}

// Returns false for a stale result and leaves the instance with the caller. Otherwise it takes the
// instance or records the error, and returns true.
bool Loader::instanceCreated (int token, int slot, std::unique_ptr<juce::AudioPluginInstance>& instance, const juce::String& error)
{
    VARNEL_CHECK_MESSAGE_THREAD();

    if (token != generation())
        return false;

    if (instance != nullptr)
    {
        {
            const HostingGuard::Scoped access (hostingGuard);
            pending.slots[(size_t) slot].reset();
            pending.slots[(size_t) slot].instance = std::move (instance);
        }

        // With two needed, the first instance brings this to 1 and starts slot 1; the second
        // brings it to 2 and falls through to finishLoading.
        ++pending.created;

        if (pending.created < pending.needed)
        {
            createInstance (token, slot + 1);
            return true;
        }
    }
    else
    {
        // Must not stay empty: finishLoading reads an empty error as success and would go on to
        // start a slot without an instance.
        pending.error = error.isNotEmpty() ? error : juce::String ("could not be loaded");
    }

    finishLoading (token);
    return true;
}

// Tries the named mono or stereo sets, then accepts the present layout if its channel counts
// already fit, and only then asks for discrete channels.
bool Loader::trySetMainLayout (juce::AudioPluginInstance& instance, int inputs, int outputs)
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

void Loader::finishLoading (int token)
{
    VARNEL_CHECK_MESSAGE_THREAD();

    if (token != generation())
        return;

    // Held until the load has ended, so owner.loadEnded is also called with the guard taken.
    const HostingGuard::Scoped access (hostingGuard);
    const auto preparation = owner.currentPreparation();
    // A copy, so the text passed to the owner stays valid if it clears the pending load from
    // inside loadEnded.
    auto error = pending.error;
    auto settingsRefused = false;

    // Stops at the first failure; an error from creation skips every start.
    for (int i = 0; i < pending.needed && error.isEmpty(); ++i)
        error = startInstance (i, preparation, settingsRefused);

    if (error.isNotEmpty())
        endFailed (error);
    else
        endStarted (settingsRefused);
}

juce::String Loader::chooseLayout (juce::AudioPluginInstance& instance, Mode mode)
{
    // Prefers one channel in and out, then mono in with stereo out, then full stereo. The first
    // layout accepted wins.
    if (mode == Mode::dualMono)
        return trySetMainLayout (instance, 1, 1) || trySetMainLayout (instance, 1, 2) || trySetMainLayout (instance, 2, 2)
                   ? juce::String()
                   : juce::String ("has no mono or stereo layout");

    return trySetMainLayout (instance, 2, 2) ? juce::String() : juce::String ("has no stereo in, stereo out layout (try Dual mono)");
}

// The layout comes first because the channel counts it settles are stored in the slot that
// prepareInstance receives. settingsRefused is only ever raised here, so one refused block marks
// the whole load.
juce::String Loader::startInstance (int index, const Preparation& preparation, bool& settingsRefused)
{
    auto& slot = pending.slots[(size_t) index];
    auto& instance = *slot.instance;

    try
    {
        if (const auto error = chooseLayout (instance, pending.mode); error.isNotEmpty())
            return error;

        slot.mainInputs = mainBusChannels (instance, true);
        slot.mainOutputs = mainBusChannels (instance, false);

        // Stereo mode also turns down a single channel on either side, while dual mono takes it.
        if (slot.mainInputs <= 0 || slot.mainOutputs <= 0 || (pending.mode == Mode::stereo && (slot.mainInputs == 1 || slot.mainOutputs == 1)))
            return "has no usable input and output";

        const auto& state = pending.states[(size_t) index];

        // The framework's own reader never returns from some blocks: those are
        // not handed over, and the plug-in starts from its defaults.
        if (state.getSize() > 0 && stateBlock::isSafeForFrameworkReader (state.getData(), (int) state.getSize()))
            instance.setStateInformation (state.getData(), (int) state.getSize());
        else if (state.getSize() > 0)
            settingsRefused = true;

        HostedSet::prepareInstance (slot, preparation.sampleRate, preparation.blockSize, preparation.nonRealtime, hostingGuard);

        // A helper that died taking the settings or preparing fails the load.
        if (pending.helper != nullptr && ! pending.helper->isAlive())
            return helperFailure ("while starting");

        // Kept from the start, for a crash before the first save.
        if (pending.helper != nullptr)
        {
            juce::MemoryBlock first;
            instance.getStateInformation (first);
        }
    }
    catch (const std::exception& e)
    {
        return failureText ("failed while starting", &e);
    }
    catch (...)
    {
        return failureText ("failed while starting", nullptr);
    }

    // Added last, so changes the plug-in reports while taking its state or being prepared do not
    // reach the listener.
    instance.addListener (&instanceListener);
    return {};
}

void Loader::endFailed (const juce::String& error)
{
    std::array<Slot, 2> none;
    const auto mode = pending.mode;

    // The first slot may have started and been given the listener before the second one failed.
    for (auto& slot : pending.slots)
        if (slot.instance != nullptr)
            slot.instance->removeListener (&instanceListener);

    deleteInstances (pending.slots, hostingGuard);
    // Read before the helper is released. A helper that could not be started leaves the pointer
    // null and does not count as lost.
    helperLost = pending.helper != nullptr && ! pending.helper->isAlive();
    pending.helper.reset();
    owner.loadEnded (none, 0, mode, {}, error, false);
}

void Loader::endStarted (bool settingsRefused)
{
    std::array<Slot, 2> fresh;
    juce::PluginDescription filled;
    // Count and mode are copied, since the owner may clear pending while it handles loadEnded.
    const auto count = pending.needed;
    const auto mode = pending.mode;

    // Asked before the swap, which leaves the pending slots empty.
    pending.slots[0].instance->fillInPluginDescription (filled);
    std::swap (fresh, pending.slots);
    // The instances keep their helper alive.
    pending.helper.reset();
    helperLost = false;
    owner.loadEnded (fresh, count, mode, filled, {}, settingsRefused);
}
} // namespace varnel
