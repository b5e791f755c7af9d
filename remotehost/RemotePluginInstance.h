#pragma once

#include "remotehost/RemoteParameter.h"
#include "remotehost/RemotePlugin.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <optional>
#include <memory>
#include <mutex>
#include <vector>

namespace varnel::remotehost
{
/** A plug-in hosted in a helper process, as the framework's other plug-in instances are:
    the processor uses it without knowing.

    Its block goes to the helper through the shared memory and comes back before a
    deadline tied to the block's duration. A block that misses it goes out as the input
    delayed by the reported latency (a line kept for that), so the timeline never jumps,
    and is counted; no new block is handed over until the late one is answered. An
    offline render waits for as long as it takes, unless the helper dies. The audio
    thread makes no system call but the futex wake and wait, and never allocates.

    After the helper is gone the audio goes on the same way, the parameters keep their
    last values and a save gives the last state the helper gave or was given.
*/
class RemotePluginInstance final : public juce::AudioPluginInstance
{
public:
    ~RemotePluginInstance() override;

    void fillInPluginDescription (juce::PluginDescription& description) const override;
    const juce::String getName() const override { return name; }

    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;

    using juce::AudioPluginInstance::processBlock;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    double getTailLengthSeconds() const override { return tailSeconds.load (std::memory_order_relaxed); }
    bool acceptsMidi() const override { return info.acceptsMidi; }
    bool producesMidi() const override { return info.producesMidi; }

    bool hasEditor() const override { return info.hasEditor; }
    juce::AudioProcessorEditor* createEditor() override;

    // The hosted plug-in's own programs and preset files (RemotePresets.cpp): asked of
    // the helper, once for the names; a choice brings the values back as a restore does.
    int getNumPrograms() override;
    int getCurrentProgram() override { return currentProgram; }
    void setCurrentProgram (int program) override;
    const juce::String getProgramName (int program) override;
    void changeProgramName (int, const juce::String&) override {}
    void getExtensions (juce::ExtensionsVisitor& visitor) const override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    juce::AudioProcessorParameter* getBypassParameter() const override;

    //==============================================================================
    /** The helper, for its health and its failure. */
    RemotePlugin& getHelper() const noexcept { return *helper; }

    /** Which of the helper's instances this is. */
    int getSlot() const noexcept { return slot; }

    /** The latency the helper reported last, for any thread: the framework's own copy is
        set by the watcher and is no atomic. */
    int getReportedLatency() const noexcept { return latency.load(); }

    /** Blocks that missed their deadline, since the instance was made. */
    std::uint32_t getLateBlocks() const noexcept;

    /** The last state the helper gave or was given, and when (0 if none). */
    juce::MemoryBlock getKeptState (juce::int64* millisecondsSinceEpoch = nullptr) const;

    //==============================================================================
    // For its parameters and the helper's watcher.
    juce::String valueText (int index, float value, bool& answered) const;
    float valueForText (int index, const juce::String& text, bool& answered) const;
    void takeHelperChanges();
    /** The latency the helper published, taken now (any thread but the audio thread). */
    void takeLatency();
    remote::InstanceBlock& cell() noexcept { return helper->shared().instances[slot]; }

private:
    friend class RemotePlugin;
    RemotePluginInstance (std::shared_ptr<RemotePlugin> helper, int slot, const juce::PluginDescription& description,
                          remote::InstanceInfo info);

    static BusesProperties busesFor (const remote::InstanceInfo& info);
    void processChunk (float* const* channels, int numChannels, int offset, int numSamples) noexcept;
    void writeTransport (remote::Transport& transport, int offset) noexcept;
    // The audio thread's steps of a piece of a block.
    int keepInput (float* const* channels, int inputs, int offset, int numSamples) noexcept;
    bool exchangeBlock (float* const* channels, int inputs, int outputs, int offset, int numSamples) noexcept;
    void handOver (float* const* channels, int inputs, int offset, int numSamples) noexcept;
    bool awaitAnswer (int numSamples) noexcept;
    void countLate() noexcept;
    void writeDelayed (float* const* channels, int inputs, int outputs, int start, int offset, int numSamples) noexcept;
    void keep (const void* data, size_t size);
    void setLatency (int samples);
    /** Takes the values and latency a restore, a program or a preset left. */
    void receiveRestored (const remote::SetStateReply& reply);
    const juce::StringArray& programNames();
    juce::MemoryBlock presetFile() const;
    bool applyPresetFile (const juce::MemoryBlock& preset);

    // The programs' names, asked for once (message thread), and the one chosen last.
    std::optional<juce::StringArray> programs;
    int currentProgram = 0;

    const std::shared_ptr<RemotePlugin> helper;
    const int slot;
    const juce::PluginDescription description;
    const remote::InstanceInfo info;
    const juce::String name;
    std::vector<RemoteParameter*> parameters;

    // The audio thread's own.
    std::uint32_t requestNumber = 0;
    std::uint32_t seenChanges = 0; // the watcher's
    bool awaiting = false;
    int lateInARow = 0;
    std::int64_t sentAt = 0; // when the block last handed over went
    int chunkSize = remote::maxBlockSamples;
    std::atomic<bool> prepared { false };
    std::atomic<double> blockRate { 44100.0 };
    std::atomic<double> tailSeconds { 0.0 };
    // The latency as the audio thread reads it. The framework's own copy (and its
    // listeners) is set under the lock: prepare, restore and the watcher all report it.
    std::atomic<int> latency { 0 };
    std::recursive_mutex latencyLock;

    // The input of every block, for the output of one that is late.
    static constexpr int delaySize = 1 << 16;
    juce::AudioBuffer<float> delay;
    int delayWrite = 0;

    mutable std::mutex keptLock;
    juce::MemoryBlock kept;
    juce::int64 keptTime = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RemotePluginInstance)
};
} // namespace varnel::remotehost
