#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace varnel
{
/** Reading a saved block a host hands back, which may come from anywhere.

    The framework's own readers trust their input; these keep its rules for
    well-formed blocks and refuse what would crash or exhaust the host.
*/
namespace stateBlock
{
/** The document of an XML-in-binary block by the framework's rules, or null when its
    text is not valid UTF-8, is not whole, or is not markup of the form the framework
    writes: one root, elements closed by their own names, the five named references and
    character numbers, comments, no processing instruction but a leading declaration,
    no document type. Refused too is what would cost the parser more than linear time:
    nesting, elements or attributes beyond any block of ours, attribute values heavy
    with references. Takes time in proportion to the block's size. */
std::unique_ptr<juce::XmlElement> parse (const void* data, int sizeInBytes);

/** False for a block that the framework's own XML-in-binary reader (getXmlFromBinary, as
    its VST3 host uses on a hosted plug-in's state) would spend far too long on or never
    finish, by the rules of parse. A block that is not XML-in-binary at all is safe: that
    reader ignores it. */
bool isSafeForFrameworkReader (const void* data, int sizeInBytes);

/** Leaves in a restored parameter tree one "PARAM" per parameter of the tree state, with
    only its "id" and "value": in the block's order, the later value of a repeated id,
    then those the block lacks at their defaults. A value that is not a finite number the
    parameter holds exactly (an index of a choice, 0 or 1 for a switch) becomes the
    default too. Unknown ids, other elements and other attributes go: the tree state
    would keep them and write them back at every save. */
void keepKnownParameters (juce::XmlElement& parameterTree, juce::AudioProcessorValueTreeState& parameters);

inline constexpr int maxNesting = 32;
inline constexpr int maxElements = 4096;
inline constexpr int maxAttributes = 4096;
/** Bytes the parser may copy while regrowing attribute values that hold references. */
inline constexpr juce::int64 maxAttributeCopyCost = juce::int64 (1) << 30;
} // namespace stateBlock
} // namespace varnel
