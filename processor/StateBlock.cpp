#include "StateBlock.h"

#include "MarkupCheck.h"

#include <cmath>
#include <optional>
#include <string_view>

namespace varnel::stateBlock
{
namespace
{
/** The XML text the framework's reader would parse, as its rules find it; empty when it
    would parse none. */
std::string_view xmlTextOf (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 8 || juce::ByteOrder::littleEndianInt (data) != 0x21324356)
        return {};

    const auto stated = (int) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));

    if (stated <= 0)
        return {};

    return { static_cast<const char*> (data) + 8, (size_t) juce::jmin (sizeInBytes - 8, stated) };
}

bool isSafeText (std::string_view text)
{
    // The framework's parser reads past the end of text that is not UTF-8.
    return juce::CharPointer_UTF8::isValidString (text.data(), (int) text.size()) && isWellFormedMarkup (text.data(), (int) text.size());
}

/** The value a parameter holds for a saved text, when the text is a finite number of
    the framework's writing that the parameter holds exactly. */
std::optional<float> heldValue (const juce::String& text, const juce::RangedAudioParameter& parameter)
{
    auto p = text.getCharPointer();
    const auto start = p;
    const auto number = juce::CharacterFunctions::readDoubleValue (p);
    const auto value = (float) number;

    if (p == start || ! p.isEmpty() || ! std::isfinite (value))
        return std::nullopt;

    // A choice's index or a switch's state read elsewhere as an integer.
    const auto whole = value == std::floor (value);

    if (const auto* choice = dynamic_cast<const juce::AudioParameterChoice*> (&parameter))
        return whole && value >= 0.0f && value < (float) choice->choices.size() ? std::optional (value) : std::nullopt;

    if (dynamic_cast<const juce::AudioParameterBool*> (&parameter) != nullptr)
        return value == 0.0f || value == 1.0f ? std::optional (value) : std::nullopt;

    return value;
}
} // namespace

std::unique_ptr<juce::XmlElement> parse (const void* data, int sizeInBytes)
{
    const auto text = xmlTextOf (data, sizeInBytes);

    if (text.empty() || ! isSafeText (text))
        return {};

    return juce::AudioProcessor::getXmlFromBinary (data, sizeInBytes);
}

bool isSafeForFrameworkReader (const void* data, int sizeInBytes)
{
    const auto text = xmlTextOf (data, sizeInBytes);
    return text.empty() || isSafeText (text);
}

void keepKnownParameters (juce::XmlElement& parameterTree, juce::AudioProcessorValueTreeState& parameters)
{
    juce::OwnedArray<juce::XmlElement> kept;

    auto keptFor = [&] (const juce::String& id) -> juce::XmlElement*
    {
        for (auto* param : kept)
            if (param->getStringAttribute ("id") == id)
                return param;

        return nullptr;
    };

    auto keep = [&] (const juce::RangedAudioParameter& parameter, float value)
    {
        auto* param = keptFor (parameter.getParameterID());

        if (param == nullptr)
        {
            param = kept.add (new juce::XmlElement ("PARAM"));
            param->setAttribute ("id", parameter.getParameterID());
        }

        param->setAttribute ("value", value);
    };

    // As the tree state reads them, a later value of an id replaces an earlier one.
    for (auto* param : parameterTree.getChildWithTagNameIterator ("PARAM"))
    {
        if (auto* parameter = parameters.getParameter (param->getStringAttribute ("id")))
        {
            const auto value = param->hasAttribute ("value") ? heldValue (param->getStringAttribute ("value"), *parameter) : std::nullopt;
            keep (*parameter, value.value_or (parameter->convertFrom0to1 (parameter->getDefaultValue())));
        }
    }

    // A block from before a parameter existed gives it its default, as the tree state
    // would, but saved with its value.
    for (auto* parameter : parameters.processor.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);

        if (ranged != nullptr && parameters.getParameter (ranged->getParameterID()) == ranged && keptFor (ranged->getParameterID()) == nullptr)
            keep (*ranged, ranged->convertFrom0to1 (ranged->getDefaultValue()));
    }

    parameterTree.deleteAllChildElements();
    parameterTree.removeAllAttributes();

    for (auto* param : kept)
        parameterTree.addChildElement (param);

    kept.clear (false);
}
} // namespace varnel::stateBlock
