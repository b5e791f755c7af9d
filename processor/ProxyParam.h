#pragma once

#include "CountedPointer.h"
#include "DualLink.h"
#include "ListedInHost.h"
#include "MessageThreadCall.h"
#include "Modes.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cstdint>
#include <chrono>
#include <optional>

namespace varnel
{
/** A host-facing parameter that forwards to one hosted instance's parameter.

    All 256 exist for the processor's whole life; only their target, title and
    remembered name change, so the host's parameter list never grows or shrinks.
    The bank chooses each one's target and title (ProxyBank).
    Unmapped, a proxy reads the value a project saved for it (its default when none),
    and a value written to it changes nothing: a host that reopens a project reads
    and later sends back what it read, before the hosted plug-in has loaded.

    Threads: the value calls (getValue, setValue) may come from the audio thread and
    never wait: they reach the target through an atomic pointer and a count of
    callers in flight. Names, label, steps and default are copied from the target
    when it is set (message thread), so asking for them never calls into the hosted
    plug-in. Only the value texts call the target, outside any lock, and never by
    taking the message thread: where the target's format answers texts on any thread
    they are asked for at once; elsewhere they are asked for on the message thread,
    waited for a while, and a plain number stands in if it is busy. Clearing the
    target waits until no caller is still inside it, so the instance can go after.

    A host's or the editor's write that moves the target is handed to Dual mono's link
    (`DualLink`), which may apply it to the other instance.
*/
class ProxyParam : public juce::HostedAudioProcessorParameter,
                   public ListedInHost
{
public:
    ProxyParam (int bank, int index);

    /** The threads a target's value texts may be asked for on. */
    enum class TextThreads
    {
        any,
        messageOnly
    };

    /** The framework's LV2 host reads texts from the ports' metadata; its VST3 host asks
        the plug-in's controller, which belongs to the message thread. */
    static TextThreads textThreadsOf (const juce::AudioPluginInstance& instance);

    float getValue() const override;
    void setValue (float newValue) override;
    float getDefaultValue() const override;
    juce::String getName (int maximumStringLength) const override;
    juce::String getLabel() const override;
    int getNumSteps() const override;
    bool isDiscrete() const override;
    bool isBoolean() const override;
    juce::String getText (float normalisedValue, int maximumStringLength) const override;
    float getValueForText (const juce::String& text) const override;
    bool isAutomatable() const override { return true; }
    juce::StringArray getAllValueStrings() const override;
    juce::String getParameterID() const override { return parameterID; }
    bool isListed() const override { return listed.load(); }

    //==============================================================================
    /** Points the proxy at a hosted parameter (or nothing): the parameter at a position
        in a slot's instance, shown to hosts under a title. Message thread; returns once
        no caller is inside the previous target. */
    void setTarget (juce::AudioProcessorParameter* newTarget, int slot, int hostedIndex, const juce::String& newTitle,
                    TextThreads texts);
    bool hasTarget() const noexcept { return target.peek() != nullptr; }

    /** The slot and the position in its instance of the target; -1 without one. */
    int targetSlot() const noexcept { return slotOfTarget.load (std::memory_order_relaxed); }
    int targetIndex() const noexcept { return indexOfTarget.load (std::memory_order_relaxed); }

    /** Copies the target's answers again, under a new title (message thread). */
    void refreshTargetInfo (const juce::String& newTitle);

    /** Tells the proxy's listeners the target's current value, as the target reads it:
        for the hosted plug-in's own edits, which hosts take as the user's. */
    void forwardTargetValue();

    /** The link that writes through the proxies are handed to (set once, by the bank). */
    void useLink (varnel::DualLink& sharedLink) noexcept { link = &sharedLink; }

    /** Where a write that moves the target is counted, as an edit (set once, by the bank). */
    void countEditsIn (std::atomic<std::uint32_t>& counter) noexcept { edits = &counter; }

    void setRememberedName (const juce::String& name);
    juce::String getRememberedName() const;

    /** The value a project saved for this proxy, read while it has no target. */
    void setRememberedValue (float value) noexcept;
    float getRememberedValue() const noexcept { return rememberedValue.load(); }

    /** Re-evaluates the listing from the target and the remembered name. */
    void refreshListing();

    /** 1 to 256: bank "a" first, then bank "b". */
    int slotNumber() const noexcept { return bank * varnel::proxiesPerBank + index + 1; }

    /** The title while nothing is mapped or remembered: "Slot " and the slot number. */
    juce::String placeholderName() const;

    const int bank;
    const int index;

private:
    /** What the target answers once, copied while it is set. */
    struct TargetInfo
    {
        juce::String name, label;
        juce::StringArray valueStrings;
        int numSteps = juce::AudioProcessor::getDefaultNumParameterSteps();
        bool discrete = false, boolean = false;
        float defaultValue = 0.0f;
    };

    // Keeps the target alive for the caller: the clearing side waits for it.
    using TargetUse = varnel::CountedPointer<juce::AudioProcessorParameter>::Use;

    static TargetInfo readInfo (juce::AudioProcessorParameter& param);
    std::optional<juce::String> targetText (float normalisedValue, int maximumStringLength) const;
    std::optional<float> targetValueForText (const juce::String& text) const;

    // How long a host thread waits for a text from the message thread: far longer than
    // a text takes, far shorter than a load that keeps the message thread busy.
    static constexpr std::chrono::milliseconds textPatience { 200 };

    std::atomic<bool> listed { false };
    const juce::String parameterID;

    varnel::CountedPointer<juce::AudioProcessorParameter> target;
    std::atomic<int> slotOfTarget { -1 }, indexOfTarget { -1 };
    std::atomic<bool> textsOnMessageThread { false };
    const varnel::MessageThreadCall messageThread { textPatience };
    std::atomic<float> rememberedValue { 0.0f };

    varnel::DualLink* link = nullptr;
    std::atomic<std::uint32_t>* edits = nullptr;

    // Guards only the strings below; held for copies, never around a call out.
    mutable juce::SpinLock infoLock;
    TargetInfo info;
    juce::String title, rememberedName;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ProxyParam)
};

/** A parameter whose listing flips at every refresh, so that hosts comparing the
    parameter count always re-read the list and its names. */
class ListMarker : public juce::HostedAudioProcessorParameter,
                   public ListedInHost
{
public:
    ListMarker()
        : juce::HostedAudioProcessorParameter (1)
    {
    }

    float getValue() const override { return 0.0f; }
    void setValue (float) override {}
    float getDefaultValue() const override { return 0.0f; }
    juce::String getName (int maximumStringLength) const override;
    juce::String getLabel() const override { return {}; }
    float getValueForText (const juce::String&) const override { return 0.0f; }
    bool isAutomatable() const override { return false; }
    juce::String getParameterID() const override { return "names_marker"; }
    bool isListed() const override { return listed.load(); }
    bool isHiddenFromVst3Hosts() const override { return true; }

    void flip() noexcept { listed.store (! listed.load()); }

private:
    std::atomic<bool> listed { true };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ListMarker)
};
} // namespace varnel
