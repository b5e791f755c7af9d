#pragma once

#include "remote/SharedLayout.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace varnel::helper
{
/** The host's transport as the plug-in's side wrote it with the block being processed. */
class SharedPlayHead final : public juce::AudioPlayHead
{
public:
    explicit SharedPlayHead (const remote::Transport& t)
        : transport (t)
    {
    }

    juce::Optional<PositionInfo> getPosition() const override;

private:
    const remote::Transport& transport;
};
} // namespace varnel::helper
