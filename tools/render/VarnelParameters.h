#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>
#include <vector>

namespace varnel::render
{
/** The ID the framework's VST3 wrapper gives the parameter with this string ID:
    its hash code with the top bit cleared, in decimal.
*/
juce::String vst3ParameterId (const juce::String& parameterId);

/** The first decimal number in a text, with ',' read as '.', U+2212 as '-' and an
    exponent; nothing when there is none. */
std::optional<double> numberIn (const juce::String& text);

/** Korrin Varnel's seven parameters as its VST3 shows them, and its proxies of a hosted
    plug-in's parameters. A parameter is found by its string ID (through the wrapper's
    numeric ID) or by its name; a proxy by its name as the host sees it ("Mid: Threshold")
    or by its slot ("slot:17"). A value text is turned into a value by the plug-in's own
    conversion (a proxy's by the hosted plug-in's), refusing what it would silently clamp
    or misread.
*/
class VarnelParameters
{
public:
    struct Entry
    {
        juce::String id; // "in_mid", or "slot:17" for a proxy
        juce::AudioProcessorParameter* parameter = nullptr;
        int slot = 0;        // a proxy's slot, 1 to 256; 0 for Korrin Varnel's own
        int hostedSteps = 0; // a mapped proxy's steps, 1 when continuous; 0 unmapped
    };

    /** What the hosted plug-in's parameters are, from a load of it: the proxies' steps
        are read when the VST3 is loaded, before anything is mapped to them. */
    struct HostedProxy
    {
        int slot = 0;
        int steps = 0; // 0 for a continuous parameter
    };

    static constexpr int numSlots = 256;

    /** Throws RenderError when the plug-in lacks one of the seven or a proxy. */
    explicit VarnelParameters (juce::AudioProcessor& plugin);

    /** Once Korrin Varnel has loaded the plug-in named, the proxies mapped to it. */
    void useHosted (const juce::String& pluginName, const std::vector<HostedProxy>& mapped);

    /** Throws RenderError for an ID, name or slot that is none of the parameters. */
    const Entry& find (const juce::String& idOrName) const;

    /** The normalised value for a text; throws RenderError when a text is not one
        of a list's values, carries no value, or lies outside the range.
    */
    static float valueFor (const Entry& entry, const juce::String& text);

    /** "Off to +12 dB" for a range, "Stereo, Mid, Side" for a list of values. */
    static juce::String rangeText (const Entry& entry);

    /** A line for each parameter, the mapped proxies after the seven: its ID or slot,
        name, values and default. */
    juce::StringArray listing() const;

    /** Every own parameter's name and current text, then those of the proxies found
        so far: "Mid in 0 dB, Side in Off, ..., Side: Gain -12.00". */
    juce::String summary() const;

private:
    juce::String hostedRange() const;

    std::vector<Entry> found, proxies;
    juce::String hostedName;
    // The proxies asked for, for the summary.
    mutable std::vector<int> named;
};
} // namespace varnel::render
