#pragma once

#include "CountedPointer.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <cmath>
#include <memory>

namespace varnel
{
/** Dual mono's Link: an edit that moves a hosted parameter of one instance is applied
    to the same parameter (by position) of the other, as the value it set.

    Edits arrive as the host's or the editor's writes through a proxy and as the
    instances' own reports (their interfaces). The follower takes nothing it already
    holds and never passes on the report of its own write, and a report of a value
    already seen is no edit (hosts re-send values, instances report every parameter
    when rebuilt), so nothing loops and turning the link on changes nothing.

    Threads: edits come from any thread, the audio thread included, and reach the
    instances through a counted use, as a proxy reaches its target; only the message
    thread sets the instances, waiting for the count to fall to zero before one goes.
    The follower's listeners (its interface, and through the processor's report the
    host's copy) are told on the message thread, outside the call that made the edit:
    telling locks the parameter's listeners, which the audio thread may not, and the
    edit's own report may be holding the other instance's. From the message thread an
    async update tells them next; from elsewhere the processor's timer does.
*/
class DualLink : private juce::AsyncUpdater
{
public:
    DualLink() = default;
    ~DualLink() override;

    bool isOn() const noexcept { return on.load (std::memory_order_relaxed); }

    /** Answers whether the setting changed. */
    bool setOn (bool shouldBeOn) noexcept { return on.exchange (shouldBeOn) != shouldBeOn; }

    /** Holds the link off while settings are restored into the live instances, whose
        reports of what they took are no edits. */
    class Hold
    {
    public:
        explicit Hold (DualLink& l) noexcept
            : link (l)
        {
            link.holds.fetch_add (1);
        }
        ~Hold() { link.holds.fetch_sub (1); }
        Hold (const Hold&) = delete;
        Hold& operator= (const Hold&) = delete;

    private:
        DualLink& link;
    };

    /** Whether a normalised value really moved: a value read back after a conversion
        to the plug-in's units and back may differ in its last bits. */
    static bool moved (float from, float to) noexcept { return std::abs (to - from) > 1.0e-6f; }

    //==============================================================================
    /** The instances of the two banks, or null (message thread; allocates, and waits
        until no edit is inside the previous ones). */
    void setInstances (juce::AudioPluginInstance* first, juce::AudioPluginInstance* second);

    /** A bank's instance reported a change of one of its parameters (any thread). */
    void reported (int bank, int index);

    /** The host or the editor set a bank's parameter to a value through its proxy
        (any thread); moved says whether the write changed the parameter. */
    void proxySet (int bank, int index, float value, bool moved);

    /** Notes every parameter's value as the one last seen (after settings were restored). */
    void noteValues();

    /** Tells the listeners of the parameters the link set (message thread). */
    void notifyFollowers();

private:
    struct Entry
    {
        std::atomic<float> lastSeen { 0.0f };
        // Set while the link writes this parameter: the report coming back is no edit.
        std::atomic<bool> following { false };
        std::atomic<bool> listenersBehind { false };
    };

    struct Bank
    {
        CountedPointer<juce::AudioPluginInstance> instance;
        std::unique_ptr<Entry[]> entries;
        int count = 0;
    };

    class Use;
    bool isActive() const noexcept { return isOn() && holds.load (std::memory_order_relaxed) == 0; }
    void setInstance (Bank& bank, juce::AudioPluginInstance* instance);
    void apply (int bank, int index, float value);
    void handleAsyncUpdate() override { notifyFollowers(); }

    std::atomic<bool> on { false };
    std::atomic<int> holds { 0 };
    std::atomic<bool> anyListenersBehind { false };
    std::array<Bank, 2> banks;

    JUCE_DECLARE_NON_COPYABLE (DualLink)
};
} // namespace varnel
