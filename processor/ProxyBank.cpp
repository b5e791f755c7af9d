/*
 * Keeps a fixed set of host parameters and points them at whichever plug-in instances are loaded.
 * map() sets the targets and the link, tells the host the new values and asks for a listing
 * refresh, which publishListingIfDue() carries out later. unhookAll() has to run before the
 * instances are destroyed, since the proxies and the link refer to them.
 */
#include "ProxyBank.h"

namespace varnel
{
ProxyBank::ProxyBank (juce::AudioProcessor& owner)
{
    for (int bank = 0; bank < 2; ++bank)
    {
        for (int i = 0; i < perBank; ++i)
        {
            // The owner takes ownership and the bank keeps a plain pointer, stored before
            // release() empties the unique_ptr. The order of creation must match the index
            // arithmetic in get().
            auto proxy = std::make_unique<ProxyParam> (bank, i);
            proxies.push_back (proxy.get());
            owner.addParameter (proxy.release());
        }
    }

    for (auto* proxy : proxies)
        proxy->useLink (link);

    auto listMarker = std::make_unique<ListMarker>();
    marker = listMarker.get();
    owner.addParameter (listMarker.release());
}

// With a null first instance the remembered names and values survive, and the unmapped proxies go
// on showing them.
void ProxyBank::map (juce::AudioPluginInstance* first, juce::AudioPluginInstance* second, bool msActive)
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (first != nullptr)
        clearRemembered();

    const auto dual = second != nullptr;
    const juce::String prefix0 = dual ? (msActive ? "Mid: " : "L: ") : "";
    const juce::String prefix1 = dual ? (msActive ? "Side: " : "R: ") : "";

    auto mapBank = [this] (int bank, juce::AudioPluginInstance* instance, const juce::String& prefix)
    {
        const auto* params = instance != nullptr ? &instance->getParameters() : nullptr;

        // A plug-in with 40 parameters fills positions 0 to 39 and the rest are cleared;
        // parameters past the first 128 get no proxy.
        for (int i = 0; i < perBank; ++i)
            get (bank, i).setTarget (params != nullptr && i < params->size() ? (*params)[i] : nullptr, prefix);
    };

    mapBank (0, first, prefix0);
    // Runs for a null second instance too, which clears bank 1 after Dual mono.
    mapBank (1, second, prefix1);
    link.setInstances (first, second);

    // The host's copies of the values are the hosted plug-in's from now on: a host that
    // saves them and sends them back on reopening must not reset the plug-in.
    for (auto* proxy : proxies)
        if (proxy->hasTarget())
            proxy->forwardTargetValue();

    requestListing();
}

void ProxyBank::unhookAll()
{
    JUCE_ASSERT_MESSAGE_THREAD

    for (auto* proxy : proxies)
        proxy->setTarget (nullptr, {});

    link.setInstances (nullptr, nullptr);
}

void ProxyBank::refreshTargetInfo()
{
    for (auto* proxy : proxies)
        proxy->refreshTargetInfo();

    requestListing();
}

void ProxyBank::clearRemembered()
{
    for (auto* proxy : proxies)
    {
        proxy->setRememberedName ({});
        proxy->setRememberedValue (0.0f);
    }
}

// Proxies without a target keep what the project gave them, as nothing else can answer for them.
void ProxyBank::clearRememberedOfMapped()
{
    for (auto* proxy : proxies)
    {
        if (proxy->hasTarget())
        {
            proxy->setRememberedName ({});
            proxy->setRememberedValue (0.0f);
        }
    }
}

ProxyParam* ProxyBank::find (int bank, int index) const noexcept
{
    if (bank < 0 || bank > 1 || index < 0 || index >= perBank)
        return nullptr;

    return &get (bank, index);
}

std::vector<ProxyBank::SlotEntry> ProxyBank::slotMap() const
{
    std::vector<SlotEntry> entries;

    for (auto* proxy : proxies)
        if (proxy->hasTarget())
            entries.push_back ({ proxy->slotNumber(), proxy->getName (1024) });

    return entries;
}

bool ProxyBank::publishListingIfDue()
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (! listRefreshPending.load())
        return false;

    const auto now = juce::Time::getMillisecondCounter();
    const auto restoredAt = restoreTimeMs.load();
    const auto elapsed = now - restoredAt;
    // The signed difference stays right when the counter wraps. With a restore at 5000, audio last
    // seen at 4000 gives -1000, so the refresh waits until after 15000; audio at 5200 allows it
    // after 6000.
    const auto audioSinceRestore = (juce::int32) (lastAudioTimeMs.load() - restoredAt) > 0;

    if (! (elapsed > 1000 && (elapsed > 10000 || audioSinceRestore)))
        return false;

    // Cleared before the work, so a request that arrives meanwhile is kept for the next call.
    listRefreshPending.store (false);

    for (auto* proxy : proxies)
        proxy->refreshListing();

    // Changes the marker's own listing even where no proxy's listing changed.
    marker->flip();
    return true;
}
} // namespace varnel
