#include "HostedReports.h"

namespace varnel
{
HostedReports::HostedReports (const HostedSet& hostedToUse, ProxyBank& proxies, std::function<void()> whenUpdateDue)
    : hosted (hostedToUse)
    , proxyBank (proxies)
    , updateDue (std::move (whenUpdateDue))
{
}

ProxyParam* HostedReports::proxyFor (juce::AudioProcessor* instance, int index) const noexcept
{
    if (! hosted.reportsAreEdits())
        return nullptr;

    return proxyBank.forHosted (hosted.slotOf (instance), index);
}

void HostedReports::audioProcessorParameterChanged (juce::AudioProcessor* instance, int index, float)
{
    // The reported value is not always what the parameter reads (the LV2 host reports
    // an enable port's raw value for its inverted bypass), and the host writes back
    // what it is told.
    if (! hosted.reportsAreEdits())
        return;

    proxyBank.noteEdit();
    const auto slot = hosted.slotOf (instance);

    if (auto* proxy = proxyBank.forHosted (slot, index))
        proxy->forwardTargetValue();

    // Every parameter, the ones past the proxies too: an interface can move any.
    proxyBank.dualLink().reported (slot, index);
}

void HostedReports::audioProcessorParameterChangeGestureBegin (juce::AudioProcessor* instance, int index)
{
    if (auto* proxy = proxyFor (instance, index))
        proxy->beginChangeGesture();
}

void HostedReports::audioProcessorParameterChangeGestureEnd (juce::AudioProcessor* instance, int index)
{
    if (auto* proxy = proxyFor (instance, index))
        proxy->endChangeGesture();
}

void HostedReports::audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details)
{
    if (details.parameterInfoChanged)
        parameterInfoDue.store (true);

    if (details.latencyChanged || details.parameterInfoChanged)
        updateDue();
}
} // namespace varnel
