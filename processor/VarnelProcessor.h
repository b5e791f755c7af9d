#pragma once

#include "AudioPath.h"
#include "EditSettling.h"
#include "HostedReports.h"
#include "HostedSet.h"
#include "LatencyReport.h"
#include "LevelMeters.h"
#include "ParameterLayout.h"
#include "Loader.h"
#include "Modes.h"
#include "ProxyBank.h"
#include "SavedSetup.h"
#include "Slot.h"
#include "LateBlocks.h"
#include "StartupHooks.h"
#include "StateCheck.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <mutex>

namespace varnel
{
class VarnelProcessor : public juce::AudioProcessor,
                        public juce::ChangeBroadcaster,
                        public juce::AudioProcessorValueTreeState::Listener,
                        public juce::AsyncUpdater,
                        public juce::Timer,
                        public StateCheck
{
public:
    /** The plug-in as its entry creates it takes the environment's hooks; every other
        creator, none. The clock times the listing refresh and the latency report. */
    explicit VarnelProcessor (varnel::StartupHooks hooks = {}, varnel::MillisecondClock clock = {});
    ~VarnelProcessor() override;

    //==============================================================================
    const juce::String getName() const override { return "Korrin Varnel"; }

    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;

    using juce::AudioProcessor::processBlock;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorParameter* getBypassParameter() const override { return bypassParam; }

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    // Validators refuse a program without a name.
    const juce::String getProgramName (int) override { return "Default"; }
    void changeProgramName (int, const juce::String&) override {}

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    bool takesState (const void* data, size_t size) const override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    //==============================================================================
    void loadPlugin (const juce::PluginDescription& description, varnel::Mode newMode, const juce::MemoryBlock& state0,
                     const juce::MemoryBlock& state1, bool allowSynchronous);
    void removePlugin();
    void setMode (varnel::Mode newMode);

    /** Where the chosen plug-in is: none, being loaded, playing, or failed to load. */
    enum class LoadState
    {
        empty,
        loading,
        running,
        failed
    };

    LoadState getLoadState() const noexcept { return loadState.load(); }

    varnel::Mode getMode() const noexcept { return mode; }
    bool hasPlugin() const noexcept { return pluginChosen; }
    const juce::PluginDescription& getChosenDescription() const noexcept { return chosen; }
    juce::String getStatusText() const;
    bool isSwapping() const noexcept { return hosted.isSwapping(); }
    int getNumInstances() const noexcept { return hosted.count(); }
    juce::AudioPluginInstance* getInstance (int slot) const noexcept;
    int getTotalLatency() const noexcept { return hosted.totalLatency(); }
    /** The levels the window shows; summed only while it is open. */
    varnel::LevelMeters& getMeters() noexcept { return meters; }

    /** Dual mono's Link: an edit of a hosted parameter on one instance, from the host,
        a hosted interface or the editor, is applied to the same parameter on the
        other. Turning it on changes neither instance. Saved with the state, not a
        parameter, so the host's parameter list stays as it is. */
    void setLinked (bool shouldBeLinked);
    bool isLinked() const noexcept { return proxyBank.isLinked(); }

    /** "Run the plugin in its own process": the hosted instances live in a helper
        process, so that a crash or a hang costs the plug-in, never the host. Changing it
        reloads the plug-in with its current settings. Saved with the state, not a
        parameter. */
    void setOwnProcess (bool shouldRunInOwnProcess);
    bool runsInOwnProcess() const noexcept { return ownProcess; }

    /** The helper executable; the one beside the binary holding this code unless set. */
    void setHelperExecutable (const juce::File& helper) { helperExecutable = helper; }
    const juce::File& getHelperExecutable() const noexcept { return helperExecutable; }

    /** The helper died or stopped answering, while playing or while loading. The audio
        goes on without the plug-in; a save writes the settings it had last. */
    bool hasCrashed() const noexcept;
    /** A new helper with the kept settings. */
    void restartPlugin();
    /** Blocks the helper missed their deadline for, while that goes on (message thread):
        they went out without the plug-in. 0 when none came late for a while. */
    int getLateBlocksShown() const noexcept { return lateBlocks.shown(); }

    juce::AudioPluginFormatManager& getFormatManager() noexcept { return formatManager; }
    const varnel::StartupHooks& getStartupHooks() const noexcept { return startupHooks; }
    /** Whoever calls into the formats or the hosted instances outside this class
        (the editor's interfaces, the chooser's lookups) holds this meanwhile. */
    varnel::HostingGuard& getHostingGuard() noexcept { return hosted.guard(); }
    juce::AudioProcessorValueTreeState& getValueTreeState() noexcept { return parameters; }

    static constexpr int numProxiesPerBank = varnel::ProxyBank::perBank;
    ProxyParam& getProxy (int bank, int index) const noexcept { return proxyBank.get (bank, index); }
    /** The proxy of a slot's instance's parameter at a position, or null when it has none. */
    ProxyParam* getProxyFor (int slot, int hostedIndex) const noexcept { return proxyBank.forHosted (slot, hostedIndex); }
    ListMarker& getMarker() const noexcept { return proxyBank.getMarker(); }

    /** The mapped proxies in slot order (the number a host shows, and the name), for
        hosts that never rename parameters. */
    using SlotEntry = varnel::ProxyBank::SlotEntry;
    std::vector<SlotEntry> getSlotMap() const { return proxyBank.slotMap(); }

private:
    static BusesProperties makeBuses();

    //==============================================================================
    void handleAsyncUpdate() override;
    void timerCallback() override;
    void parameterChanged (const juce::String& parameterID, float newValue) override;

    //==============================================================================
    /** Hands the loader what it needs without making the processor one of its kind. */
    struct LoaderOwner : varnel::Loader::Owner
    {
        explicit LoaderOwner (VarnelProcessor& p)
            : processor (p)
        {
        }

        varnel::Loader::Preparation currentPreparation() const override;
        void loadEnded (std::array<varnel::Slot, 2>& slots, int count, varnel::Mode mode, const juce::PluginDescription& filled,
                        const juce::String& error, bool settingsRefused) override;

        VarnelProcessor& processor;
    };

    void loadEnded (std::array<varnel::Slot, 2>& newSlots, int count, varnel::Mode layoutMode, juce::PluginDescription filled,
                    const juce::String& error, bool settingsRefused);
    void installInstances (std::array<varnel::Slot, 2>& newSlots, int count, varnel::Mode layoutMode);
    void mapProxies();
    void loadBenchPlugin();
    // How long the constructor waits for the message thread to do the start-up load.
    static constexpr int benchLoadWaitMs = 20000;

    struct Restore;
    struct SetupCopy;
    void applyRestore (const Restore& restore);
    bool restoreInPlace (const Restore& restore);
    /** Hands a live instance its saved settings, under the guard; answers a failure text or nothing. */
    juce::String giveState (int slot, const juce::MemoryBlock& state);
    SetupCopy takeSetup() const;
    juce::MemoryBlock liveState (int slot);
    void stopHosted (const juce::String& reason);
    void publishStatusFromAudio();
    void noticeLostHelper();
    /** Has a helper's instances keep their state once edits have settled. */
    void keepHostedStateWhenSettled();
    void followLateBlocks (std::uint32_t late);
    /** The settings to load again with: the live instances', else those of the load that failed. */
    std::array<juce::MemoryBlock, 2> currentStates();
    static juce::File defaultHelper();

    //==============================================================================
    void updateLatency();
    void setStatusText (const juce::String& text);

    //==============================================================================
    const varnel::StartupHooks startupHooks;
    juce::AudioProcessorValueTreeState parameters;
    // After the own parameters: the host's list holds them first.
    varnel::ProxyBank proxyBank;
    std::atomic<float>* msOn = nullptr;
    juce::AudioProcessorParameter* bypassParam = nullptr;

    juce::AudioPluginFormatManager formatManager;

    // The live set: changed only on the message thread, run by the audio thread.
    varnel::HostedSet hosted;
    varnel::LevelMeters meters;
    varnel::AudioPath audioPath { parameters, hosted, meters };
    bool nonFiniteShown = false;
    varnel::HostedReports hostedReports { hosted, proxyBank, [this]
                                          { triggerAsyncUpdate(); } };

    // The chosen plug-in, changed on the message thread. Host threads that save or
    // restore read it under setupLock, which is never held around a hosted call.
    mutable std::mutex setupLock;
    std::atomic<LoadState> loadState { LoadState::empty };
    varnel::Mode mode = varnel::Mode::stereo;
    bool pluginChosen = false;
    bool ownProcess = varnel::SavedSetup::ownProcessByDefault;
    juce::PluginDescription chosen;
    juce::File helperExecutable = defaultHelper();
    bool crashShown = false;
    mutable juce::SpinLock statusLock;
    juce::String statusText;
    // After the formats and the live set, which its instances need until it goes.
    LoaderOwner loaderOwner { *this };
    varnel::Loader loader { formatManager, hosted.guard(), hostedReports, loaderOwner };

    // What the audio path and new instances are prepared for.
    double preparedRate = 44100.0;
    int preparedBlockSize = 512;

    // When a helper is asked for the state it holds, after edits (message thread).
    varnel::EditSettling editSettling;
    varnel::LateBlocks lateBlocks;
    const varnel::MillisecondClock settlingClock;

    varnel::LatencyReport latencyReport;
    bool msActiveAtLabel = true;

    JUCE_DECLARE_WEAK_REFERENCEABLE (VarnelProcessor)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VarnelProcessor)
};
} // namespace varnel
