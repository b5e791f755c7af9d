#include "helper/HostedSlot.h"

namespace varnel::helper
{
using namespace varnel::remote;

float finiteValue (float v) noexcept
{
    return std::isfinite (v) ? juce::jlimit (0.0f, 1.0f, v) : 0.0f;
}

HostedSlot::HostedSlot (std::unique_ptr<juce::AudioPluginInstance> created, InstanceBlock& block)
    : instance (std::move (created))
    , cell (block)
{
    const auto& list = instance->getParameters();

    for (int i = 0; i < juce::jmin (list.size(), maxParameters); ++i)
    {
        parameters.push_back (list[i]);
        list[i]->addListener (this);
    }

    instance->addListener (this);
    instance->setPlayHead (&playHead);
    publishLatency();
}

HostedSlot::~HostedSlot()
{
    instance->setPlayHead (nullptr);
    instance->removeListener (this);

    for (auto* p : parameters)
        p->removeListener (this);
}

void HostedSlot::applyChanges() noexcept
{
    // The host's value is newer than any the plug-in reported before it came: such a
    // report, not yet taken, would undo the host's write once it reached the host.
    takeChanged (cell.toHelper.changed, [this] (int p) noexcept
                 {
                     if (p < (int) parameters.size())
                     {
                         cell.fromHelper.changed[p >> 5].fetch_and (~(1u << (p & 31)), std::memory_order_acq_rel);
                         parameters[(size_t) p]->setValue (finiteValue (cell.toHelper.values[p].load (std::memory_order_relaxed)));
                     } });
}

void HostedSlot::publishLatency() noexcept
{
    cell.latencySamples.store ((std::uint32_t) juce::jlimit (0, maxLatencySamples, instance->getLatencySamples()), std::memory_order_release);
    cell.helperChanges.fetch_add (1, std::memory_order_release);
}

void HostedSlot::parameterValueChanged (int index, float value)
{
    if (index < 0 || index >= (int) parameters.size())
        return;

    // The parameter's own value, not the one announced: the framework's LV2 host announces
    // its bypass as the enabled port's raw value, the inverse of what the bypass reads.
    juce::ignoreUnused (value);
    cell.fromHelper.values[index].store (finiteValue (parameters[(size_t) index]->getValue()), std::memory_order_relaxed);
    markChanged (cell.fromHelper.changed, index);
    cell.helperChanges.fetch_add (1, std::memory_order_release);
}

void HostedSlot::parameterGestureChanged (int index, bool starting)
{
    if (index < 0 || index >= (int) parameters.size())
        return;

    markChanged (starting ? cell.fromHelper.gestureBegun : cell.fromHelper.gestureEnded, index);
    cell.helperChanges.fetch_add (1, std::memory_order_release);
}

void HostedSlot::audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details)
{
    if (details.latencyChanged)
        publishLatency();
}
} // namespace varnel::helper
