#include "DualLink.h"
#include "threads/ThreadChecks.h"

namespace varnel
{
/** Keeps a bank's instance alive for the caller: setting the instances waits for it. */
class DualLink::Use
{
public:
    explicit Use (Bank& b) noexcept
        : bank (b)
        , instance (b.instance)
    {
    }

    /** The instance's parameter at a position, or null; entry is its bookkeeping. */
    juce::AudioProcessorParameter* parameter (int index, Entry*& entry) const noexcept
    {
        if (! instance || index < 0 || index >= bank.count)
            return nullptr;

        entry = &bank.entries[(size_t) index];
        return instance->getParameters()[index];
    }

private:
    Bank& bank;
    const CountedPointer<juce::AudioPluginInstance>::Use instance;
};

DualLink::~DualLink()
{
    cancelPendingUpdate();

    // Not setInstances: a host may let the processor go on a thread of its own.
    for (auto& bank : banks)
        setInstance (bank, nullptr);
}

void DualLink::setInstance (Bank& bank, juce::AudioPluginInstance* instance)
{
    // An edit may still be inside the previous instance; it is never long.
    bank.instance.clear();

    const auto count = instance != nullptr ? instance->getParameters().size() : 0;
    bank.entries.reset (count > 0 ? new Entry[(size_t) count] : nullptr);
    bank.count = count;

    for (int i = 0; i < count; ++i)
    {
        try
        {
            bank.entries[(size_t) i].lastSeen.store (instance->getParameters()[i]->getValue());
        }
        catch (...)
        {
        }
    }

    bank.instance.reset (instance);
}

void DualLink::setInstances (juce::AudioPluginInstance* first, juce::AudioPluginInstance* second)
{
    VARNEL_CHECK_MESSAGE_THREAD();
    setInstance (banks[0], first);
    setInstance (banks[1], second);
}

void DualLink::reported (int bank, int index)
{
    if (bank != 0 && bank != 1)
        return;

    float value = 0.0f;

    {
        const Use use (banks[(size_t) bank]);
        Entry* entry = nullptr;
        auto* param = use.parameter (index, entry);

        if (param == nullptr)
            return;

        value = param->getValue();

        // Noted whether linked or not, so that a report of this value later is no edit.
        if (! moved (entry->lastSeen.exchange (value, std::memory_order_relaxed), value) || entry->following.load() || ! isActive())
            return;
    }

    apply (1 - bank, index, value);
}

void DualLink::proxySet (int bank, int index, float value, bool hasMoved)
{
    if (bank != 0 && bank != 1)
        return;

    {
        const Use use (banks[(size_t) bank]);
        Entry* entry = nullptr;

        // Noted even with the link off, so that the instance's own report of this write finds its
        // value already seen. The value is read back, since the parameter may hold something
        // slightly different from what was written.
        if (auto* param = use.parameter (index, entry))
            entry->lastSeen.store (param->getValue(), std::memory_order_relaxed);
    }

    if (hasMoved && isActive())
        apply (1 - bank, index, value);
}

void DualLink::apply (int bank, int index, float value)
{
    const Use use (banks[(size_t) bank]);
    Entry* entry = nullptr;
    auto* param = use.parameter (index, entry);

    if (param == nullptr || ! moved (param->getValue(), value))
        return;

    // setValue may lead back into reported before it returns, and this flag ends that call there.
    // lastSeen takes the value read back before the flag drops, so a later report of it is no edit
    // either.
    entry->following.store (true);
    param->setValue (value);
    entry->lastSeen.store (param->getValue(), std::memory_order_relaxed);
    entry->following.store (false);
    entry->listenersBehind.store (true, std::memory_order_release);
    // Set after the entry's own flag. notifyFollowers clears this one before it scans, so a mark
    // made during the scan raises it again for the next call.
    anyListenersBehind.store (true, std::memory_order_release);

    // Posting a message locks and may allocate: only the message thread asks for it.
    if (juce::MessageManager::existsAndIsCurrentThread())
        triggerAsyncUpdate();
}

void DualLink::noteValues()
{
    for (auto& bank : banks)
    {
        const Use use (bank);

        for (int index = 0; index < bank.count; ++index)
        {
            Entry* entry = nullptr;

            if (auto* param = use.parameter (index, entry))
                entry->lastSeen.store (param->getValue(), std::memory_order_relaxed);
        }
    }
}

void DualLink::notifyFollowers()
{
    VARNEL_CHECK_MESSAGE_THREAD();

    if (! anyListenersBehind.exchange (false, std::memory_order_acquire))
        return;

    for (auto& bank : banks)
    {
        const Use use (bank);

        for (int index = 0; index < bank.count; ++index)
        {
            Entry* entry = nullptr;
            auto* param = use.parameter (index, entry);

            if (param != nullptr && entry->listenersBehind.exchange (false, std::memory_order_acquire))
            {
                entry->following.store (true);
                param->sendValueChangedMessageToListeners (param->getValue());
                entry->following.store (false);
            }
        }
    }
}
} // namespace varnel
