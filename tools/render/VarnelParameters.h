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

/** Korrin Varnel's seven parameters as its VST3 shows them. A parameter is found by
    its string ID (through the wrapper's numeric ID) or by its name, and a value text is
    turned into a value by the plug-in's own conversion, refusing what it would
    silently clamp or misread.
*/
class VarnelParameters
{
public:
    struct Entry
    {
        juce::String id;
        juce::AudioProcessorParameter* parameter = nullptr;
    };

    /** Throws RenderError when the plug-in lacks one of the seven. */
    explicit VarnelParameters (juce::AudioProcessor& plugin);

    /** Throws RenderError for an ID or name that is none of the seven. */
    const Entry& find (const juce::String& idOrName) const;

    /** The normalised value for a text; throws RenderError when a text is not one
        of a list's values, carries no value, or lies outside the range.
    */
    static float valueFor (const Entry& entry, const juce::String& text);

    /** "Off to +12 dB" for a range, "Stereo, Mid, Side" for a list of values. */
    static juce::String rangeText (const juce::AudioProcessorParameter& parameter);

    const std::vector<Entry>& entries() const noexcept { return found; }

    /** Every parameter's name and current text: "Mid in 0 dB, Side in Off, ...". */
    juce::String summary() const;

private:
    std::vector<Entry> found;
};
} // namespace varnel::render
