#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

namespace varnel
{
/** When to ask a helper process for its plug-in's state, so that a crash loses at most
    the last two seconds of edits: once a burst of edits has been quiet for quietMs, and
    every longestMs while edits go on. Not while the helper's blocks come late: one
    that is about to be found hung is not asked, and its state may be what hangs it.

    Fed a count of edits that any thread may raise, read on the message thread's timer
    with the time and the count of late blocks.
*/
class EditSettling
{
public:
    static constexpr juce::uint32 quietMs = 500;
    static constexpr juce::uint32 longestMs = 1500;

    /** Whether the state is to be asked for now; edits seen since the last answer of
        true are then taken as kept. */
    bool isDue (std::uint32_t edits, juce::uint32 nowMs, std::uint32_t lateBlocks) noexcept
    {
        if (edits != seenEdits)
        {
            if (! pending)
                firstEditMs = nowMs;

            pending = true;
            seenEdits = edits;
            lastEditMs = nowMs;
        }

        const auto late = lateBlocks != seenLate;
        seenLate = lateBlocks;

        if (! pending || late || (nowMs - lastEditMs < quietMs && nowMs - firstEditMs < longestMs))
            return false;

        pending = false;
        return true;
    }

    /** Forgets edits not yet kept: there is nothing to ask (no helper, or a new one given them). */
    void forget (std::uint32_t edits) noexcept
    {
        seenEdits = edits;
        pending = false;
    }

private:
    std::uint32_t seenEdits = 0, seenLate = 0;
    bool pending = false;
    juce::uint32 firstEditMs = 0, lastEditMs = 0;
};
} // namespace varnel
