#pragma once

#include "catalogue/Lv2PortUnits.h"

namespace varnel
{
/** A port's value as its plug-in's own interface shows it: in its unit, in decibels for
    a linear gain, with at most three significant digits after the point unless the
    port's steps or its own format need more ("101 ms", "2.83", "0.125", "-18.1 dB"). */
juce::String readableValue (double plain, const Lv2PortDisplay& display);

/** The plain value a typed text means in that display ("-6", "-6 dB", "off" for a gain
    read in decibels); false when it holds no number. */
bool plainFromTyped (const juce::String& typed, const Lv2PortDisplay& display, double& plain);
/** "Latency 480 samples · 10.0 ms"; the samples alone while the rate is not known. */
juce::String latencyText (int samples, double sampleRate);

/** "12 blocks late": blocks that went out without the plug-in in a helper. */
juce::String lateBlocksText (int blocks);
} // namespace varnel
