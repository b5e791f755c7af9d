#pragma once

#include <juce_core/juce_core.h>

#include <map>

namespace varnel
{
/** The symbol shown after a value in a unit of the LV2 units vocabulary ("dB" for its
    "db"), or empty for a unit that has none (a plain coefficient) or is not in it. */
juce::String lv2UnitSymbol (const juce::String& unitUri);

/** The unit symbol of each control port of an installed LV2 plug-in, by port symbol,
    from its metadata: the vocabulary's units and the plug-in's own (their
    units:symbol). Empty when the plug-in declares none or is not installed there.
    Reads the folders' manifests and the plug-in's own data files, in a world of its
    own; the framework's hosting shows no units for LV2 plug-ins. */
std::map<juce::String, juce::String> lv2PortUnits (const juce::String& pluginUri, const juce::FileSearchPath& folders);
} // namespace varnel
