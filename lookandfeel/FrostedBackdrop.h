#pragma once

#include <juce_graphics/juce_graphics.h>

namespace varnel
{
/** A blurred, quarter-size copy of a snapshot, for glass surfaces drawn over it.

    A null source gives a null image; otherwise the result is a native ARGB image of
    max (1, width / 4) x max (1, height / 4) pixels, blurred with six alternating box
    passes of radius 9 over straight-alpha colour.
*/
juce::Image makeFrostedBackdrop (const juce::Image& source);
} // namespace varnel
