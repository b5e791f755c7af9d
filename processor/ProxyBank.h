#pragma once

#include "MillisecondClock.h"
#include "Modes.h"
#include "ProxyParam.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

namespace varnel
{
/** The 256 host-facing proxies and the marker: which hosted parameter each forwards
    to, the names it shows, and when the host is told that names changed.

    Proxies go to the parameters a host can automate, in the instance's order, skipping
    read-only ones and meters: in Stereo the instance's first 256 such parameters over
    both banks, in Dual mono the first 128 of each instance in its own bank. Titles are
    unique in the host's list: in Dual mono each bank's names carry the Mid/Side or L/R
    prefix; in Stereo a name that is one of the owner's own gets the hosted plug-in's
    name before it; a name met before gets " (2)", " (3)" after it.

    Threads: mapping, unhooking and the listing refresh run on the message thread;
    restores note their time from any thread; the audio thread notes that it ran.
    It owns Dual mono's link, which follows the instances the proxies are mapped to.
*/
class ProxyBank
{
public:
    static constexpr int perBank = proxiesPerBank;

    static constexpr int numProxies = 2 * perBank;

    /** Creates the proxies and the marker as parameters of the owner, in host order;
        the clock times the listing refresh. */
    explicit ProxyBank (juce::AudioProcessor& owner, MillisecondClock clock = {});

    /** Whether a hosted parameter gets a proxy: one that hosts can automate. */
    static bool isProxyable (const juce::AudioProcessorParameter& param);

    ProxyParam& get (int bank, int index) const noexcept { return *proxies[(size_t) (bank * perBank + index)]; }
    ListMarker& getMarker() const noexcept { return *marker; }
    const std::vector<ProxyParam*>& all() const noexcept { return proxies; }

    /** Points the proxies at the instances' proxyable parameters: in Stereo (no second)
        both banks at the first's, in Dual mono each bank at its own instance's, with
        the Mid/Side or L/R prefixes; tells the proxies' listeners their new values
        (outside any gesture) and schedules a listing refresh. */
    void map (juce::AudioPluginInstance* first, juce::AudioPluginInstance* second, bool msActive);

    /** Lets go of every target; returns once no caller is inside one. */
    void unhookAll();

    /** The hosted parameters' names and steps, asked again. */
    void refreshTargetInfo();

    /** Forgets the names and values a project gave (all proxies, or the mapped ones). */
    void clearRemembered();
    void clearRememberedOfMapped();

    /** The proxy of a bank at a position, or null outside the banks. */
    ProxyParam* find (int bank, int index) const noexcept;

    /** The proxy mapped to a slot's instance's parameter at a position, or null (any thread). */
    ProxyParam* forHosted (int slot, int hostedIndex) const noexcept;

    struct SlotEntry
    {
        int slot = 0;
        juce::String name;
    };

    /** The mapped proxies in slot order. */
    std::vector<SlotEntry> slotMap() const;

    //==============================================================================
    /** Dual mono's link between the mapped instances' parameters. */
    DualLink& dualLink() noexcept { return link; }
    bool isLinked() const noexcept { return link.isOn(); }

    //==============================================================================
    /** Edits of the hosted plug-ins' parameters, through a proxy or by the plug-ins
        themselves (any thread, the audio thread included: one atomic add). */
    void noteEdit() noexcept { edits.fetch_add (1, std::memory_order_relaxed); }
    std::uint32_t editCount() const noexcept { return edits.load (std::memory_order_relaxed); }

    //==============================================================================
    void requestListing() noexcept { listRefreshPending.store (true); }
    void noteRestore() noexcept
    {
        restoreTimeMs.store (clock());
        blocksAtRestore.store (audioBlocks.load());
        restored.store (true);
    }

    /** Audio thread, once a block: counts, so that it never reads the clock. */
    void noteAudio() noexcept { audioBlocks.store (audioBlocks.load (std::memory_order_relaxed) + 1, std::memory_order_relaxed); }

    /** Called by the timer: once a refresh is due (not before one second after a
        restore, and only once audio ran since, but within about ten seconds), updates
        the listing, flips the marker and answers true: then the host is to be told. */
    bool publishListingIfDue();

private:
    /** What a slot's mapping was made from, to name its proxies again. */
    struct Source
    {
        juce::AudioPluginInstance* instance = nullptr;
        juce::String prefix;
        int firstProxy = 0;
        int capacity = 0;
    };

    /** Which hosted parameter each proxy takes, and under which title. */
    struct Plan
    {
        struct Entry
        {
            juce::AudioProcessorParameter* param = nullptr;
            int slot = -1, index = -1;
            juce::String title;
        };

        std::vector<Entry> entries;
        std::array<int, 2> mappedCount {};
        std::array<ProxyParam::TextThreads, 2> textThreads { ProxyParam::TextThreads::any, ProxyParam::TextThreads::any };
    };

    void mapSources (bool readTargets);
    Plan planTargets() const;
    void planTitles (Plan& plan) const;
    void applyTargets (const Plan& plan);
    juce::StringArray ownNames() const;

    juce::AudioProcessor& owner;
    const MillisecondClock clock;
    std::vector<ProxyParam*> proxies;
    std::array<Source, 2> sources;
    // Where each slot's mapped proxies lie, their hosted positions rising (any thread reads).
    std::array<std::atomic<int>, 2> spanBegin {}, spanCount {};
    ListMarker* marker = nullptr;
    DualLink link;

    std::atomic<bool> listRefreshPending { false };
    std::atomic<std::uint32_t> edits { 0 };
    std::atomic<juce::uint32> restoreTimeMs { 0 };
    std::atomic<bool> restored { false };
    // Written by the audio thread alone.
    std::atomic<juce::uint32> audioBlocks { 0 }, blocksAtRestore { 0 };

    JUCE_DECLARE_NON_COPYABLE (ProxyBank)
};
} // namespace varnel
