#include "StateBlock.h"

#include <cmath>

namespace varnel::stateBlock
{
namespace
{
/** How deeply the elements of an XML text nest; stops counting past the limit. */
int nestingDepth (const char* text, int length)
{
    int depth = 0, deepest = 0;

    for (int i = 0; i < length && deepest <= maxNesting; ++i)
    {
        if (text[i] != '<' || i + 1 >= length)
            continue;

        const auto next = text[i + 1];

        if (next == '/')
        {
            --depth;
            continue;
        }

        if (next == '?' || next == '!')
            continue;

        // Find the end of the tag, stepping over quoted attribute values.
        char quote = 0;
        int end = i + 1;

        for (; end < length; ++end)
        {
            const auto c = text[end];

            if (quote != 0)
                quote = c == quote ? 0 : quote;
            else if (c == '"' || c == '\'')
                quote = c;
            else if (c == '>')
                break;
        }

        if (end >= length || text[end - 1] != '/')
            deepest = juce::jmax (deepest, ++depth);

        i = end;
    }

    return deepest;
}
} // namespace

std::unique_ptr<juce::XmlElement> parse (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 8 || juce::ByteOrder::littleEndianInt (data) != 0x21324356)
        return {};

    const auto stated = (int) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));

    if (stated <= 0)
        return {};

    const auto* text = static_cast<const char*> (data) + 8;
    const auto length = juce::jmin (sizeInBytes - 8, stated);

    // The framework's parser reads past the end of text that is not UTF-8, and
    // recurses once per level of nesting.
    if (! juce::CharPointer_UTF8::isValidString (text, length) || nestingDepth (text, length) > maxNesting)
        return {};

    // The framework's parser takes a closing tag cut off before its '>' as complete,
    // so a block that lost its last bytes would still be applied.
    const auto whole = juce::String::fromUTF8 (text, length).trimEnd();
    auto xml = juce::AudioProcessor::getXmlFromBinary (data, sizeInBytes);

    if (xml == nullptr || ! (whole.endsWith ("/>") || whole.endsWith ("</" + xml->getTagName() + ">")))
        return {};

    return xml;
}

juce::MemoryBlock decode (const juce::String& base64)
{
    const auto dot = base64.indexOfChar ('.');

    if (dot < 0)
        return {};

    const auto stated = (juce::int64) base64.substring (0, dot).getIntValue();
    const auto available = (juce::int64) (base64.length() - dot - 1);

    if (stated < 0 || stated * 8 > available * 6)
        return {};

    juce::MemoryBlock block;
    block.fromBase64Encoding (base64);
    return block;
}

void replaceNonFiniteValues (juce::XmlElement& parameterTree, juce::AudioProcessorValueTreeState& parameters)
{
    for (auto* param : parameterTree.getChildIterator())
    {
        if (! param->hasAttribute ("value") || std::isfinite (param->getDoubleAttribute ("value")))
            continue;

        if (auto* target = parameters.getParameter (param->getStringAttribute ("id")))
            param->setAttribute ("value", target->convertFrom0to1 (target->getDefaultValue()));
        else
            param->removeAttribute ("value");
    }
}
} // namespace varnel::stateBlock
