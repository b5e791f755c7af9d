#pragma once

#include <juce_core/juce_core.h>

#include <map>
#include <optional>
#include <string>
#include <string_view>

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

/** As lv2PortUnits, read in `helper --lv2-units <uri> (--location <folder>)...`, never in
    this process: a folder that hangs or crashes the LV2 library costs the helper. Empty
    when the helper fails, answers garbage or takes longer than the time given. */
std::map<juce::String, juce::String> lv2PortUnitsInHelper (const juce::File& helper, const juce::String& pluginUri,
                                                           const juce::FileSearchPath& folders, int timeoutMs);

/** The units the hosted panel shows: read in the varnel-helper beside this binary (the
    plug-in's), or in this process by a tool built without one. */
std::map<juce::String, juce::String> readLv2PortUnits (const juce::String& pluginUri, const juce::FileSearchPath& folders);

/** The units as the helper writes them, and the reading of them: JSON, bounded and
    checked whole. */
namespace lv2UnitsAnswer
{
constexpr size_t kMaxBytes = 1 << 20;
constexpr size_t kMaxUnits = 4096;

std::string toText (const std::map<juce::String, juce::String>& units);

std::optional<std::map<juce::String, juce::String>> parse (std::string_view utf8);
} // namespace lv2UnitsAnswer
} // namespace varnel
