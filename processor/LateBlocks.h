#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

namespace varnel
{
/** The blocks a helper process missed, as the window shows them: those of a run of late
    blocks that has not been quiet for showMs. Message thread, fed on the processor's timer
    with the helpers' own counts, which only grow while the same instances run.
*/
class LateBlocks
{
public:
    static constexpr juce::uint32 showMs = 2000;

    /** Takes the helpers' count now. */
    void follow (std::uint32_t total, juce::uint32 nowMs) noexcept
    {
        // New instances count from nothing.
        if (total < seen)
            seen = 0;

        if (total > seen)
        {
            shownCount += (int) (total - seen);
            lastLateMs = nowMs;
        }
        else if (shownCount > 0 && nowMs - lastLateMs >= showMs)
        {
            shownCount = 0;
        }

        seen = total;
    }

    /** Nothing shown, as after a crash or with nothing in a helper. */
    void forget (std::uint32_t total) noexcept
    {
        seen = total;
        shownCount = 0;
    }

    int shown() const noexcept { return shownCount; }

private:
    std::uint32_t seen = 0;
    juce::uint32 lastLateMs = 0;
    int shownCount = 0;
};
} // namespace varnel
