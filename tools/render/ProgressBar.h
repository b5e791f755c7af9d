#pragma once

#include <juce_core/juce_core.h>

namespace varnel::render
{
/** A one-line bar on stderr, redrawn in place; shown only for long renders on a terminal. */
class ProgressBar
{
public:
    explicit ProgressBar (bool shown);
    ~ProgressBar();

    void update (double fraction);

private:
    bool shown;
    int drawnPercent = -1;
};
} // namespace varnel::render
