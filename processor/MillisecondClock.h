#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace varnel
{
/** Milliseconds from some start, wrapping as juce::Time::getMillisecondCounter does.
    The rules that depend on time take one, so that tests can drive it. Calling it
    never allocates; the audio thread may. */
using MillisecondClock = std::function<juce::uint32()>;

inline MillisecondClock systemClock()
{
    return []
    { return juce::Time::getMillisecondCounter(); };
}
} // namespace varnel
