#pragma once

#include "MillisecondClock.h"

#include <optional>

namespace varnel
{
/** When a new total latency reaches the host: at most every intervalMs, always with
    the settled value. A plug-in that changes its latency every block would otherwise
    have the host re-plan its graph every block. Message thread. */
class LatencyReport
{
public:
    static constexpr juce::uint32 intervalMs = 250;

    explicit LatencyReport (MillisecondClock clockToUse)
        : clock (std::move (clockToUse))
    {
    }

    /** Whether total, which the host knows as reported, is to be reported now; when it
        must wait, the report is due later (isDue). */
    bool shouldReport (int total, int reported)
    {
        due = false;

        if (total == reported)
            return false;

        const auto now = clock();

        if (last.has_value() && now - *last < intervalMs)
        {
            due = true;
            return false;
        }

        last = now;
        return true;
    }

    bool isDue() const noexcept { return due; }

private:
    const MillisecondClock clock;
    std::optional<juce::uint32> last;
    bool due = false;
};
} // namespace varnel
