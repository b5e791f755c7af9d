#pragma once

#include "HostingGuard.h"
#include "PendingLoad.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>

namespace varnel
{
/** Creates the instances of one plug-in for a mode, strictly one after the other,
    negotiates their layouts, gives each its saved state and prepares it. Results of
    a load that a later one or a removal made stale are recognised by a generation
    counter and deleted.

    Threads: message thread only, but for generation(), which any thread may read.
    Creation and every call into an instance hold the hosting guard. The owner keeps
    the pending states consistent for its savers: it calls setUp, markEnded and
    clear under its own lock, and begin and discardInstances outside it.
*/
class Loader
{
public:
    struct Preparation
    {
        double sampleRate = 44100.0;
        int blockSize = 512;
        bool nonRealtime = false;
    };

    /** What the loader needs of its owner. */
    class Owner
    {
    public:
        virtual ~Owner() = default;

        /** The rate and block size instances are created and prepared with. */
        virtual Preparation currentPreparation() const = 0;

        /** A load ended: on success the slots hold the prepared instances and the
            description is what the first instance says of itself; on failure the
            slots are empty and the error says why. */
        virtual void loadEnded (std::array<Slot, 2>& slots, int count, Mode mode, const juce::PluginDescription& filled,
                                const juce::String& error, bool settingsRefused) = 0;
    };

    Loader (juce::AudioPluginFormatManager& formats, HostingGuard& guard, juce::AudioProcessorListener& listener, Owner& owner);
    ~Loader();

    /** Deletes the instances a load in flight has made so far (outside the owner's lock). */
    void discardInstances();

    /** Records a new load and makes earlier results stale; calls nothing out. */
    void setUp (const juce::PluginDescription& description, Mode mode, const std::array<juce::MemoryBlock, 2>& states, bool allowSynchronous);

    /** The load set up last creates its instances in a helper process started from
        `helper`, both in the one helper; call after setUp. */
    void runInOwnProcess (const juce::File& helper);

    /** True when the last load that failed lost its helper (it crashed or hung while
        loading): it is not retried by itself. */
    bool lostHelper() const noexcept { return helperLost; }

    /** Starts creating the load set up last. */
    void begin();

    /** Makes any result in flight stale and forgets the load. */
    void cancel();

    /** The failed load's states stay: they are still the plug-in's settings. */
    void markEnded() noexcept { pending.loadPending = false; }

    /** Forgets the load once its instances are live. */
    void clear() { pending = PendingLoad(); }

    int generation() const noexcept { return currentGeneration.load(); }
    bool inFlight() const noexcept { return pending.loadPending; }
    const std::array<juce::MemoryBlock, 2>& states() const noexcept { return pending.states; }

private:
    void createInstance (int token, int slot);
    void createNow (int token, int slot);
    bool instanceCreated (int token, int slot, std::unique_ptr<juce::AudioPluginInstance>& instance, const juce::String& error);
    void finishLoading (int token);
    std::unique_ptr<juce::AudioPluginInstance> createRemote (const Preparation& preparation, juce::String& error);
    juce::String helperFailure (const char* when) const;
    static juce::String chooseLayout (juce::AudioPluginInstance& instance, Mode mode);
    /** Lays out, hands its state to and prepares a created instance; answers a failure text or nothing. */
    juce::String startInstance (int index, const Preparation& preparation, bool& settingsRefused);
    void endFailed (const juce::String& error);
    void endStarted (bool settingsRefused);
    static bool trySetMainLayout (juce::AudioPluginInstance& instance, int inputs, int outputs);
    void deleteUnderGuard (std::array<Slot, 2>& doomed);

    juce::AudioPluginFormatManager& formatManager;
    HostingGuard& hostingGuard;
    juce::AudioProcessorListener& instanceListener;
    Owner& owner;

    PendingLoad pending;
    std::atomic<int> currentGeneration { 0 };
    bool helperLost = false;

    JUCE_DECLARE_WEAK_REFERENCEABLE (Loader)
    JUCE_DECLARE_NON_COPYABLE (Loader)
};
} // namespace varnel
