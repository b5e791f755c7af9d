/*
 * Connects a fixed row of host-facing parameters, created once in the constructor, to the
 * parameters of one or two hosted instances. Mapping records the instances as sources, plans
 * targets and then titles from them, and applies that plan to the proxies. The sources are kept,
 * so titles can be planned again later without changing the targets. A hosted parameter finds its
 * proxy through its slot's span, which is emptied while targets change. New names only raise a
 * flag; a later poll decides when the listing is updated.
 */
#include "ProxyBank.h"
#include "threads/ThreadChecks.h"

#include <set>

namespace varnel
{
namespace
{
/** Makes each title unique among those already taken, in order: " (2)", " (3)" after
    a name met before. */
juce::String takeUnique (const juce::String& title, std::set<juce::String>& taken)
{
    auto unique = title;

    // Counts up until the name is free: three parameters called "Gain" become "Gain", "Gain (2)"
    // and "Gain (3)", and a number already taken by another title is passed over.
    for (int n = 2; taken.count (unique) != 0; ++n)
        unique = title + " (" + juce::String (n) + ")";

    taken.insert (unique);
    return unique;
}
} // namespace

ProxyBank::ProxyBank (juce::AudioProcessor& ownerToUse, MillisecondClock clockToUse)
    : owner (ownerToUse)
    , clock (std::move (clockToUse))
{
    for (int bank = 0; bank < 2; ++bank)
    {
        for (int i = 0; i < perBank; ++i)
        {
            auto proxy = std::make_unique<ProxyParam> (bank, i);
            // The owner takes ownership below; the bank keeps a plain pointer, at position bank *
            // perBank + i, which the lookups rely on.
            proxies.push_back (proxy.get());
            owner.addParameter (proxy.release());
        }
    }

    for (auto* proxy : proxies)
    {
        proxy->useLink (link);
        proxy->countEditsIn (edits);
    }

    auto listMarker = std::make_unique<ListMarker>();
    marker = listMarker.get();
    owner.addParameter (listMarker.release());
}

bool ProxyBank::isProxyable (const juce::AudioProcessorParameter& param)
{
    // Meters are the categories the framework's wrappers report as read-only.
    const auto isMeter = (((unsigned int) param.getCategory() & 0xffff0000) >> 16) == 2;

    try
    {
        // A parameter that throws here counts as not proxyable, so one bad answer does not end the
        // mapping.
        return param.isAutomatable() && ! isMeter;
    }
    catch (...)
    {
        return false;
    }
}

juce::StringArray ProxyBank::ownNames() const
{
    juce::StringArray names;

    for (auto* param : owner.getParameters())
        if (dynamic_cast<const ListedInHost*> (param) == nullptr)
            names.add (param->getName (1024));

    return names;
}

void ProxyBank::map (juce::AudioPluginInstance* first, juce::AudioPluginInstance* second, bool msActive)
{
    VARNEL_CHECK_MESSAGE_THREAD();

    // Mapping no instance keeps the remembered names and values.
    if (first != nullptr)
        clearRemembered();

    if (second != nullptr)
    {
        sources[0] = { first, msActive ? "Mid: " : "L: ", 0, perBank };
        sources[1] = { second, msActive ? "Side: " : "R: ", perBank, perBank };
    }
    else
    {
        sources[0] = { first, {}, 0, numProxies };
        sources[1] = {};
    }

    mapSources (true);
    link.setInstances (first, second);

    // The host's copies of the values are the hosted plug-in's from now on: a host that
    // saves them and sends them back on reopening must not reset the plug-in. Told
    // outside a gesture, the VST3 wrapper has the host read them again: no edit.
    for (auto* proxy : proxies)
        if (proxy->hasTarget())
            proxy->forwardTargetValue();

    requestListing();
}

void ProxyBank::mapSources (bool readTargets)
{
    auto plan = planTargets();
    planTitles (plan);

    if (readTargets)
    {
        applyTargets (plan);
        return;
    }

    // Only titles and target details are renewed. The targets and spans stay as they are, so
    // lookups from other threads go on working meanwhile.
    for (size_t p = 0; p < plan.entries.size(); ++p)
        if (plan.entries[p].param != nullptr)
            proxies[p]->refreshTargetInfo (plan.entries[p].title);
}

ProxyBank::Plan ProxyBank::planTargets() const
{
    Plan plan;
    plan.entries.resize ((size_t) numProxies);

    for (int slot = 0; slot < 2; ++slot)
    {
        const auto& source = sources[(size_t) slot];

        if (source.instance == nullptr)
            continue;

        plan.textThreads[(size_t) slot] = ProxyParam::textThreadsOf (*source.instance);
        const auto& params = source.instance->getParameters();
        auto& mapped = plan.mappedCount[(size_t) slot];

        // i counts all hosted parameters, mapped only those that got a proxy. If position 1 is a
        // meter, positions 0, 2 and 3 go to the slot's first three proxies, or to 128, 129 and 130
        // for the second instance in Dual mono. The positions kept in the entries therefore rise
        // along the span, as the search in forHosted needs.
        for (int i = 0; i < params.size() && mapped < source.capacity; ++i)
        {
            if (! isProxyable (*params[i]))
                continue;

            auto& entry = plan.entries[(size_t) (source.firstProxy + mapped++)];
            entry.param = params[i];
            entry.slot = slot;
            entry.index = i;
        }
    }

    return plan;
}

void ProxyBank::planTitles (Plan& plan) const
{
    const auto reserved = ownNames();
    std::set<juce::String> taken (reserved.begin(), reserved.end());

    // A proxy left unmapped keeps its "Slot N": no hosted name may take it.
    for (size_t p = 0; p < plan.entries.size(); ++p)
        if (plan.entries[p].param == nullptr)
            taken.insert (proxies[p]->placeholderName());

    // Goes in proxy order, so the first holder of a name keeps it plain and later ones get the
    // number.
    for (auto& entry : plan.entries)
    {
        if (entry.param == nullptr)
            continue;

        const auto& source = sources[(size_t) entry.slot];
        auto name = entry.param->getName (1024);

        // With a prefix, "Bypass" becomes "Mid: Bypass". Without one it would clash with the
        // owner's own "Bypass", so an instance named "Comp" gives "Comp: Bypass".
        if (source.prefix.isNotEmpty())
            name = source.prefix + name;
        else if (reserved.contains (name))
            name = source.instance->getName() + ": " + name;

        entry.title = takeUnique (name, taken);
    }
}

void ProxyBank::applyTargets (const Plan& plan)
{
    // Reports find no proxy while the targets change.
    for (int slot = 0; slot < 2; ++slot)
        spanCount[(size_t) slot].store (0);

    for (size_t p = 0; p < plan.entries.size(); ++p)
    {
        const auto& entry = plan.entries[p];
        // An unmapped entry has slot -1, raised to 0 only to keep the array index valid; its null
        // target clears the proxy.
        proxies[p]->setTarget (entry.param, entry.slot, entry.index, entry.title, plan.textThreads[(size_t) juce::jmax (0, entry.slot)]);
    }

    for (int slot = 0; slot < 2; ++slot)
    {
        spanBegin[(size_t) slot].store (sources[(size_t) slot].firstProxy);
        // Stored last: while the count is 0 the slot's lookups find nothing, so the span opens
        // only after its targets and its start are set.
        spanCount[(size_t) slot].store (plan.mappedCount[(size_t) slot]);
    }
}

void ProxyBank::unhookAll()
{
    VARNEL_CHECK_MESSAGE_THREAD();

    for (int slot = 0; slot < 2; ++slot)
        spanCount[(size_t) slot].store (0);

    for (auto* proxy : proxies)
        proxy->setTarget (nullptr, -1, -1, {}, ProxyParam::TextThreads::any);

    // The sources hold plain pointers to the instances, so they must be dropped before those go. A
    // title refresh after this plans no entries and changes no proxy.
    sources = {};
    link.setInstances (nullptr, nullptr);
}

void ProxyBank::refreshTargetInfo()
{
    VARNEL_CHECK_MESSAGE_THREAD();

    // The same targets (the instances' parameter lists do not change), named again.
    mapSources (false);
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
    // get() does not check its arguments: bank 0 with index 128 would otherwise answer bank 1's
    // first proxy.
    if (bank < 0 || bank > 1 || index < 0 || index >= perBank)
        return nullptr;

    return &get (bank, index);
}

ProxyParam* ProxyBank::forHosted (int slot, int hostedIndex) const noexcept
{
    if (slot != 0 && slot != 1)
        return nullptr;

    // The span's targets follow the instance's order: a binary search by position.
    auto low = spanBegin[(size_t) slot].load();
    auto high = low + spanCount[(size_t) slot].load();

    // The range is half open. With hosted positions 0, 2, 3 and 5, a search for 3 hits at once at
    // the third proxy; a search for 1 narrows until low meets high and answers null.
    while (low < high)
    {
        const auto mid = (low + high) / 2;
        const auto at = proxies[(size_t) mid]->targetIndex();

        // The slot is checked as well, since another thread may be changing the targets during the
        // search.
        if (at == hostedIndex)
            return proxies[(size_t) mid]->targetSlot() == slot ? proxies[(size_t) mid] : nullptr;

        if (at < hostedIndex)
            low = mid + 1;
        else
            high = mid;
    }

    return nullptr;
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
    VARNEL_CHECK_MESSAGE_THREAD();

    if (! listRefreshPending.load())
        return false;

    if (restored.load())
    {
        const auto restoredAt = restoreTimeMs.load();
        // Unsigned subtraction stays right when the counter wraps: a restore at 0xFFFFFFF0 read at
        // 5 gives 21 ms.
        const auto elapsed = clock() - restoredAt;
        const auto audioSinceRestore = audioBlocks.load() != blocksAtRestore.load();

        // At 1000 ms it still waits; at 1001 ms it goes on if a block ran since the restore;
        // without audio it waits until 10001 ms. The request stays pending, so a later call tries
        // again.
        if (! (elapsed > 1000 && (elapsed > 10000 || audioSinceRestore)))
            return false;
    }

    // Cleared before the work, so a request arriving during it is kept for the next call.
    listRefreshPending.store (false);

    for (auto* proxy : proxies)
        proxy->refreshListing();

    marker->flip();
    return true;
}
} // namespace varnel
