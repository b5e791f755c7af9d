#pragma once

#include "HostedSet.h"
#include "ProxyBank.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>

namespace varnel
{
/** Listens to the live instances, which report from any thread: edits of their
    parameters reach the proxies and Dual mono's link while reports are edits (see
    HostedSet::reportsAreEdits); a change of latency or parameter info asks the owner
    for its update, which may then take the info change once. */
class HostedReports : public juce::AudioProcessorListener
{
public:
    HostedReports (const HostedSet& hosted, ProxyBank& proxies, std::function<void()> updateDue);

    bool takeParameterInfoChange() noexcept { return parameterInfoDue.exchange (false); }

    void audioProcessorParameterChanged (juce::AudioProcessor* instance, int index, float newValue) override;
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor* instance, int index) override;
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor* instance, int index) override;
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override;

private:
    ProxyParam* proxyFor (juce::AudioProcessor* instance, int index) const noexcept;

    const HostedSet& hosted;
    ProxyBank& proxyBank;
    const std::function<void()> updateDue;
    std::atomic<bool> parameterInfoDue { false };

    JUCE_DECLARE_NON_COPYABLE (HostedReports)
};
} // namespace varnel
