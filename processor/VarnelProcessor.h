#pragma once

#include "DelayLine.h"
#include "HostingGuard.h"
#include "InstanceLock.h"
#include "ParameterLayout.h"
#include "PendingLoad.h"
#include "ProxyParam.h"
#include "Slot.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <mutex>

class VarnelProcessor : public juce::AudioProcessor,
                        public juce::ChangeBroadcaster,
                        public juce::AudioProcessorListener,
                        public juce::AudioProcessorValueTreeState::Listener,
                        public juce::AsyncUpdater,
                        public juce::Timer
{
public:
    VarnelProcessor();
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

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    //==============================================================================
    void loadPlugin (const juce::PluginDescription& description, int newMode, const juce::MemoryBlock& state0,
                     const juce::MemoryBlock& state1, bool allowSynchronous);
    void removePlugin();
    void setMode (int newMode);

    int getMode() const noexcept { return mode; }
    bool hasPlugin() const noexcept { return pluginChosen; }
    const juce::PluginDescription& getChosenDescription() const noexcept { return chosen; }
    juce::String getStatusText() const;
    bool isSwapping() const noexcept { return swapping.load(); }
    int getNumInstances() const noexcept { return numLive; }
    juce::AudioPluginInstance* getInstance (int slot) const noexcept;
    int getTotalLatency() const noexcept { return totalLatency.load(); }

    juce::AudioPluginFormatManager& getFormatManager() noexcept { return formatManager; }
    /** Whoever calls into the formats or the hosted instances outside this class
        (the editor's interfaces, the chooser's lookups) holds this meanwhile. */
    varnel::HostingGuard& getHostingGuard() noexcept { return hostingGuard; }
    juce::AudioProcessorValueTreeState& getValueTreeState() noexcept { return parameters; }

    static constexpr int numProxiesPerBank = 128;
    ProxyParam& getProxy (int bank, int index) const noexcept { return *proxies[(size_t) (bank * numProxiesPerBank + index)]; }
    ListMarker& getMarker() const noexcept { return *marker; }

    /** A mapped proxy as the window's slot map lists it: the number a host shows, and the name. */
    struct SlotEntry
    {
        int slot = 0;
        juce::String name;
    };

    /** The mapped proxies in slot order, for hosts that never rename parameters. */
    std::vector<SlotEntry> getSlotMap() const;

private:
    static BusesProperties makeBuses();

    //==============================================================================
    void audioProcessorParameterChanged (juce::AudioProcessor* instance, int index, float newValue) override;
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor* instance, int index) override;
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor* instance, int index) override;
    void audioProcessorChanged (juce::AudioProcessor*, const juce::AudioProcessorListener::ChangeDetails& details) override;
    void handleAsyncUpdate() override;
    void timerCallback() override;
    void parameterChanged (const juce::String& parameterID, float newValue) override;

    //==============================================================================
    void createInstance (int token, int slot);
    void createNow (int token, int slot);
    bool instanceCreated (int token, int slot, std::unique_ptr<juce::AudioPluginInstance>& instance, const juce::String& error);
    void finishLoading (int token);
    static bool trySetMainLayout (juce::AudioPluginInstance& instance, int inputs, int outputs);
    void installInstances (std::array<varnel::Slot, 2>& newSlots, int count, int layoutMode);
    void mapProxies();
    ProxyParam* proxyFor (juce::AudioProcessor* instance, int index) const noexcept;
    void postBenchLoad();

    struct Restore;
    struct SavedSetup;
    void applyRestore (const Restore& restore);
    bool restoreInPlace (const Restore& restore);
    SavedSetup takeSetup() const;
    juce::MemoryBlock liveState (int slot);
    void deleteUnderGuard (std::array<varnel::Slot, 2>& doomed);
    void stopHosted (const juce::String& reason);
    void publishStatusFromAudio();

    //==============================================================================
    void allocateScratch();
    void processChunk (float* left, float* right, int k) noexcept;
    void runHosted (int k) noexcept;
    bool runSlot (varnel::Slot& slot, float* source, varnel::DelayLine& alignment, int delay, int k) noexcept;
    static bool keepFinite (float* const* channels, int numChannels, int k) noexcept;
    void prepareInstance (varnel::Slot& slot);
    void updateLatency();
    int storeLatencies() noexcept;
    void setStatusText (const juce::String& text);

    //==============================================================================
    juce::AudioProcessorValueTreeState parameters;
    std::atomic<float>* inMidDb = nullptr;
    std::atomic<float>* inSideDb = nullptr;
    std::atomic<float>* outMidDb = nullptr;
    std::atomic<float>* outSideDb = nullptr;
    std::atomic<float>* listenChoice = nullptr;
    std::atomic<float>* bypassOn = nullptr;
    std::atomic<float>* msOn = nullptr;
    juce::AudioProcessorParameter* bypassParam = nullptr;

    juce::AudioPluginFormatManager formatManager;

    // The live set: changed only on the message thread, read by audio under instanceLock.
    std::array<varnel::Slot, 2> slots;
    std::atomic<int> numLive { 0 };
    // What hosted instances reporting from their own threads are compared against.
    std::array<std::atomic<juce::AudioProcessor*>, 2> liveInstances {};
    int liveMode = 0;
    varnel::InstanceLock instanceLock;
    varnel::HostingGuard hostingGuard;
    std::atomic<int> totalLatency { 0 };
    std::atomic<double> tailSeconds { 0.0 };
    // Set where a hosted call failed outside a load: the audio thread stops calling it.
    std::atomic<bool> hostedStopped { false };
    // Set by the audio thread while the hosted output is not finite; the timer tells the user.
    std::atomic<bool> hostedNonFinite { false };
    bool nonFiniteShown = false;
    std::atomic<bool> parameterInfoDue { false };
    std::array<std::atomic<int>, 2> slotDelay {};
    std::atomic<bool> swapping { false };

    // The chosen plug-in, changed on the message thread. Host threads that save or
    // restore read it under setupLock, which is never held around a hosted call.
    mutable std::mutex setupLock;
    int mode = 0;
    bool pluginChosen = false;
    juce::PluginDescription chosen;
    mutable juce::SpinLock statusLock;
    juce::String statusText;
    std::atomic<int> generation { 0 };
    varnel::PendingLoad pending;

    std::vector<ProxyParam*> proxies;
    ListMarker* marker = nullptr;

    // Audio scratch, sized before any audio runs.
    double preparedRate = 44100.0;
    int preparedBlockSize = 512;
    bool prepared = false;
    juce::AudioBuffer<float> workBuffer, dryBuffer;
    juce::AudioBuffer<float> rampBuffer;
    juce::MidiBuffer midiScratch;
    std::array<varnel::DelayLine, 5> delayLines;
    std::vector<float> msRamp, msRampDelayed;
    int msSteadySamples = 0;
    juce::SmoothedValue<float> inMidGain, inSideGain, outMidGain, outSideGain, bypassMix, msMix;

    std::atomic<bool> listRefreshPending { false };
    std::atomic<juce::uint32> restoreTimeMs { 0 };
    std::atomic<juce::uint32> lastAudioTimeMs { 0 };
    // Latency changes reach the host at most this often, always with the settled value.
    static constexpr juce::uint32 latencyReportIntervalMs = 250;
    juce::uint32 lastLatencyReportMs = 0;
    bool latencyReportDue = false;
    bool msActiveAtLabel = true;

    JUCE_DECLARE_WEAK_REFERENCEABLE (VarnelProcessor)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VarnelProcessor)
};
