#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace varnel
{
/** Milliseconds from some start, wrapping as juce::Time::getMillisecondCounter does.
    The rules that depend on time take one, so that tests can drive it. Reading it
    never allocates, so the audio thread may; the system's costs no indirect call. */
class MillisecondClock
{
public:
    /** The system's clock. */
    MillisecondClock() = default;

    explicit MillisecondClock (std::function<juce::uint32()> sourceToUse)
        : source (std::move (sourceToUse))
    {
    }

    juce::uint32 operator()() const { return source != nullptr ? source() : juce::Time::getMillisecondCounter(); }

private:
    std::function<juce::uint32()> source;
};
} // namespace varnel
