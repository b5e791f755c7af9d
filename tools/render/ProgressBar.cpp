/*
 * Draws a one-line progress bar on stderr, redrawing only when the whole percentage changes, and
 * blanks it on destruction.
 */
#include "ProgressBar.h"

#include <iostream>

namespace varnel::render
{
namespace
{
constexpr int kWidth = 40;
}

ProgressBar::ProgressBar (bool show)
    : shown (show)
{
}

ProgressBar::~ProgressBar()
{
    // A full line is 1 + 40 + 2 + 4 = 47 columns wide, so 48 spaces cover it.
    if (shown && drawnPercent >= 0)
        std::cerr << '\r' << std::string (kWidth + 8, ' ') << '\r' << std::flush;
}

void ProgressBar::update (double fraction)
{
    const auto percent = juce::jlimit (0, 100, (int) (fraction * 100.0));

    if (! shown || percent == drawnPercent)
        return;

    drawnPercent = percent;
    const auto filled = percent * kWidth / 100;
    std::cerr << "\r[" << std::string ((size_t) filled, '#') << std::string ((size_t) (kWidth - filled), '.') << "] "
              << percent << '%' << std::flush;
}
} // namespace varnel::render
