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

/** How a control port's value reads, as the plug-in's own interface would show it. */
struct Lv2PortDisplay
{
    /** The unit's symbol, "dB" for a gain read in decibels; empty for none. */
    juce::String unit;
    /** Digits after the point the port's own format asks for; -1 where it names none. */
    int decimals = -1;
    /** The port holds a linear gain that reads in decibels (the value 1 reads 0 dB). */
    bool gainInDecibels = false;
    /** The port takes whole numbers only. */
    bool integer = false;
    /** The distance between the port's steps, where it names a number of them; else 0. */
    double step = 0.0;

    bool operator== (const Lv2PortDisplay& o) const
    {
        return unit == o.unit && decimals == o.decimals && gainInDecibels == o.gainInDecibels && integer == o.integer && step == o.step;
    }
};

/** What a port's metadata says about its meaning, for lv2ReadsAsDecibels. */
struct Lv2PortHints
{
    juce::String name, symbol;
    /** The unit's URI where it is the vocabulary's, its label and symbol where it is the plug-in's own. */
    juce::String unitUri, unitLabel, unitSymbol;
    float minimum = 0.0f, maximum = 1.0f;
    bool integer = false, toggled = false, enumeration = false;
};

/** Whether a port is a linear gain with a decibel meaning: a unit of the plug-in's own
    labelled as a gain, a coefficient or a port without a unit whose name says gain or
    level, or a port without a unit whose bounds are both powers of two (gains in
    octaves of 6 dB, as Calf's are). */
bool lv2ReadsAsDecibels (const Lv2PortHints& hints);

/** The digits after the point in a units:render format ("%.1f dB" gives 1); -1 for none. */
int lv2RenderDecimals (const juce::String& format);

/** A unit symbol at the end of a port's name ("Attack time (ms)"), for ports that name
    their unit there instead of declaring one; empty for none. */
juce::String lv2UnitInName (const juce::String& name);

/** How each control input port of an installed LV2 plug-in reads, by port symbol, from
    its metadata. Empty when the plug-in is not installed in the folders. Reads the
    folders' manifests and the plug-in's own data files, in a world of its own; the
    framework's hosting shows no units for LV2 plug-ins. */
std::map<juce::String, Lv2PortDisplay> lv2PortDisplays (const juce::String& pluginUri, const juce::FileSearchPath& folders);

/** The unit symbol each control port declares, by port symbol: the vocabulary's units
    and the plug-in's own (their units:symbol). Empty when it declares none. */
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

/** As lv2PortDisplays, read in `helper --lv2-displays <uri> (--location <folder>)...`, as
    the units are; empty when the helper fails. */
std::map<juce::String, Lv2PortDisplay> lv2PortDisplaysInHelper (const juce::File& helper, const juce::String& pluginUri,
                                                                const juce::FileSearchPath& folders, int timeoutMs);

/** How the hosted panel shows the ports' values: read in the varnel-helper beside this
    binary, or in this process by a tool built without one. */
std::map<juce::String, Lv2PortDisplay> readLv2PortDisplays (const juce::String& pluginUri, const juce::FileSearchPath& folders);

/** The displays as the helper writes them, and the reading of them: JSON, bounded and
    checked whole. */
namespace lv2DisplaysAnswer
{
std::string toText (const std::map<juce::String, Lv2PortDisplay>& displays);

std::optional<std::map<juce::String, Lv2PortDisplay>> parse (std::string_view utf8);
} // namespace lv2DisplaysAnswer
} // namespace varnel
