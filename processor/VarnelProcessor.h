#pragma once

#include "DelayLine.h"
#include "InstanceLock.h"
#include "ParameterLayout.h"
#include "Slot.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>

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
    int getMode() const noexcept { return mode; }
    int getNumInstances() const noexcept { return numLive; }
    juce::AudioPluginInstance* getInstance (int slot) const noexcept;
    bool isSwapping() const noexcept { return swapping.load(); }
    int getTotalLatency() const noexcept { return totalLatency.load(); }
    juce::String getStatusText() const;

    juce::AudioPluginFormatManager& getFormatManager() noexcept { return formatManager; }
    juce::AudioProcessorValueTreeState& getValueTreeState() noexcept { return parameters; }

private:
    static BusesProperties makeBuses();

    //==============================================================================
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const juce::AudioProcessorListener::ChangeDetails& details) override;
    void handleAsyncUpdate() override;
    void timerCallback() override {}
    void parameterChanged (const juce::String& parameterID, float newValue) override;

    //==============================================================================
    void allocateScratch();
    void processChunk (float* left, float* right, int k) noexcept;
    void runHosted (int k) noexcept;
    void runSlot (varnel::Slot& slot, float* source, varnel::DelayLine& alignment, int delay, int k) noexcept;
    void prepareInstance (varnel::Slot& slot);
    void updateLatency();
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
    int numLive = 0;
    int liveMode = 0;
    varnel::InstanceLock instanceLock;
    std::atomic<int> totalLatency { 0 };
    std::array<std::atomic<int>, 2> slotDelay {};
    std::atomic<bool> swapping { false };

    int mode = 0;
    mutable juce::SpinLock statusLock;
    juce::String statusText;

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

    std::atomic<juce::uint32> lastAudioTimeMs { 0 };
    bool msActiveAtLabel = true;

    JUCE_DECLARE_WEAK_REFERENCEABLE (VarnelProcessor)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VarnelProcessor)
};
