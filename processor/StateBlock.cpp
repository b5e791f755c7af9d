#include "StateBlock.h"

#include <array>
#include <cmath>
#include <cstring>
#include <optional>
#include <string_view>

namespace varnel::stateBlock
{
namespace
{
/** One pass over the XML text of a block, accepting the markup the framework writes
    and refusing what its parser would loop on, recurse on without end, or spend more
    than linear time on:
    - a processing instruction inside an element followed by text: the parser rolls
      back over it and reads it again, forever;
    - a document type: its entities expand recursively and without limit;
    - a reference that is not one of the five named ones or a character number: the
      parser searches the rest of the text for its ';' once per '&';
    - more elements or attribute names than any block of ours holds: every name enters
      the framework's string pool, a sorted array that grows by insertion;
    - attribute values heavy with references: each one regrows the value by copying it.
    Close tags must match and nothing but white space may follow the root, so a block
    that lost its last bytes is refused too. */
class MarkupCheck
{
public:
    MarkupCheck (const char* text, int length)
        : p (text)
        , end (text + length)
    {
        // The framework's text ends at the first zero byte.
        if (const auto* zero = static_cast<const char*> (std::memchr (text, 0, (size_t) length)))
            end = zero;
    }

    bool accepts()
    {
        if (! readProlog() || ! isAt ('<') || ! startsName (p + 1))
            return false;

        if (! readStartTag())
            return false;

        while (depth > 0)
            if (! readContent())
                return false;

        skipSpace();
        return p == end;
    }

private:
    static constexpr int maxNameBytes = 256;
    static constexpr int maxAttributesPerElement = 64;

    struct Name
    {
        const char* start = nullptr;
        int length = 0;

        bool operator== (const Name& other) const noexcept
        {
            return length == other.length && std::memcmp (start, other.start, (size_t) length) == 0;
        }
    };

    const char* p;
    const char* end;
    Name open[maxNesting];
    int depth = 0;
    int elements = 0;
    int attributes = 0;
    juce::int64 attributeCopyCost = 0;

    bool isAt (char c) const noexcept { return p < end && *p == c; }

    bool startsWith (const char* literal) const noexcept
    {
        const auto n = std::strlen (literal);
        return (size_t) (end - p) >= n && std::memcmp (p, literal, n) == 0;
    }

    bool startsWithIgnoringCase (const char* lowerCaseLiteral) const noexcept
    {
        const auto n = std::strlen (lowerCaseLiteral);

        if ((size_t) (end - p) < n)
            return false;

        for (size_t i = 0; i < n; ++i)
            if (juce::CharacterFunctions::toLowerCase ((juce::juce_wchar) (unsigned char) p[i]) != (juce::juce_wchar) lowerCaseLiteral[i])
                return false;

        return true;
    }

    /** Moves past the next occurrence of the literal, searching from p + skip. */
    bool skipPast (const char* literal, int skip)
    {
        if (end - p < skip)
            return false;

        const std::string_view rest (p + skip, (size_t) (end - p - skip));
        const auto found = rest.find (literal);

        if (found == std::string_view::npos)
            return false;

        p += skip + (int) found + (int) std::strlen (literal);
        return true;
    }

    void skipSpace() noexcept
    {
        while (p < end && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r'))
            ++p;
    }

    /** The framework's identifier characters, decoding a character that is not ASCII. */
    int nameCharBytes (const char* at) const noexcept
    {
        if (at >= end)
            return 0;

        const auto c = (unsigned char) *at;

        if (c < 0x80)
            return (juce::CharacterFunctions::isLetterOrDigit ((char) c) || c == '_' || c == '-' || c == ':' || c == '.') ? 1 : 0;

        juce::CharPointer_UTF8 character (at);
        const auto decoded = character.getAndAdvance();
        const auto bytes = (int) (character.getAddress() - at);

        if (decoded < 160 || bytes > end - at || ! juce::CharacterFunctions::isLetterOrDigit (decoded))
            return 0;

        return bytes;
    }

    bool startsName (const char* at) const noexcept { return nameCharBytes (at) > 0; }

    bool readName (Name& name)
    {
        name.start = p;

        while (const auto bytes = nameCharBytes (p))
            p += bytes;

        name.length = (int) (p - name.start);
        return name.length > 0 && name.length <= maxNameBytes;
    }

    bool readProlog()
    {
        skipSpace();

        if (startsWith ("<?xml") && ! skipPast ("?>", 2))
            return false;

        for (;;)
        {
            skipSpace();

            if (! startsWith ("<!--"))
                return true;

            if (! skipPast ("-->", 4))
                return false;
        }
    }

    /** "&amp;", "&lt;", "&gt;", "&quot;", "&apos;" (in any case, as the framework reads
        them), or a character number. */
    bool readReference()
    {
        ++p;

        for (const auto* named : { "amp;", "lt;", "gt;", "quot;", "apos;" })
        {
            if (startsWithIgnoringCase (named))
            {
                p += (int) std::strlen (named);
                return true;
            }
        }

        if (! isAt ('#'))
            return false;

        ++p;
        const auto hex = isAt ('x') || isAt ('X');
        p += hex ? 1 : 0;

        juce::int64 code = 0;
        int digits = 0;

        for (; p < end && *p != ';'; ++p, ++digits)
        {
            const auto value = hex ? juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) (unsigned char) *p)
                                   : (juce::CharacterFunctions::isDigit (*p) ? *p - '0' : -1);

            if (value < 0 || digits >= (hex ? 8 : 12))
                return false;

            code = code * (hex ? 16 : 10) + value;
        }

        if (! isAt (';') || digits == 0 || code < 1 || code > 0x10ffff || (code >= 0xd800 && code < 0xe000))
            return false;

        ++p;
        return true;
    }

    bool readAttributeValue()
    {
        const auto quote = *p++;
        const auto* start = p;
        juce::int64 references = 0;

        while (p < end && *p != quote)
        {
            if (*p == '&')
            {
                if (! readReference())
                    return false;

                ++references;
            }
            else
            {
                ++p;
            }
        }

        if (p == end)
            return false;

        // Each reference and each run between them regrows the value by copying all of it.
        attributeCopyCost += (2 * references + 1) * (juce::int64) (p - start);
        ++p;
        return attributeCopyCost <= maxAttributeCopyCost;
    }

    bool readStartTag()
    {
        ++p;
        Name tag;

        if (! readName (tag) || ++elements > maxElements)
            return false;

        Name seen[maxAttributesPerElement];
        int count = 0;

        for (;;)
        {
            skipSpace();

            if (startsWith ("/>"))
            {
                p += 2;
                return true;
            }

            if (isAt ('>'))
            {
                ++p;

                if (depth >= maxNesting)
                    return false;

                open[depth++] = tag;
                return true;
            }

            Name attribute;

            if (! readName (attribute) || count >= maxAttributesPerElement || ++attributes > maxAttributes)
                return false;

            for (int i = 0; i < count; ++i)
                if (seen[i] == attribute)
                    return false;

            seen[count++] = attribute;
            skipSpace();

            if (! isAt ('='))
                return false;

            ++p;
            skipSpace();

            if (! (isAt ('"') || isAt ('\'')) || ! readAttributeValue())
                return false;
        }
    }

    bool readEndTag()
    {
        p += 2;
        Name tag;

        if (! readName (tag) || ! (tag == open[depth - 1]))
            return false;

        skipSpace();

        if (! isAt ('>'))
            return false;

        ++p;
        --depth;
        return true;
    }

    /** One piece of an element's content: a run of text, a reference, a comment, a
        character data section, a child's start tag or the element's end tag. */
    bool readContent()
    {
        if (p == end)
            return false;

        if (*p == '&')
            return readReference();

        if (*p != '<')
        {
            while (p < end && *p != '<' && *p != '&')
                ++p;

            return true;
        }

        if (startsWith ("</"))
            return readEndTag();

        if (startsWith ("<!--"))
            return skipPast ("-->", 4);

        // Each section becomes an element of its own.
        if (startsWith ("<![CDATA["))
            return ++elements <= maxElements && skipPast ("]]>", 9);

        return startsName (p + 1) && readStartTag();
    }
};
constexpr char base64Alphabet[] = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";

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
    return juce::CharPointer_UTF8::isValidString (text.data(), (int) text.size()) && MarkupCheck (text.data(), (int) text.size()).accepts();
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

juce::String encode (const juce::MemoryBlock& block)
{
    // As MemoryBlock::toBase64Encoding writes it, three bytes at a time instead of one
    // bit range per character: a state of many megabytes is encoded at every save.
    const auto size = block.getSize();
    juce::String text ((unsigned int) size);
    const auto prefix = text.length();
    text.preallocateBytes ((size_t) prefix + 2 + ((size << 3) + 5) / 6);

    auto out = text.getCharPointer() + prefix;
    out.write ('.');
    const auto* bytes = static_cast<const juce::uint8*> (block.getData());
    juce::uint32 bits = 0;
    int count = 0;

    for (size_t i = 0; i < size; ++i)
    {
        bits |= (juce::uint32) bytes[i] << count;

        for (count += 8; count >= 6; count -= 6, bits >>= 6)
            out.write ((juce::juce_wchar) base64Alphabet[bits & 63]);
    }

    if (count > 0)
        out.write ((juce::juce_wchar) base64Alphabet[bits & 63]);

    out.writeNull();
    return text;
}

juce::MemoryBlock decode (const juce::String& base64)
{
    const auto dot = base64.indexOfChar ('.');

    if (dot < 0)
        return {};

    const auto stated = (juce::int64) base64.substring (0, dot).getIntValue();
    const auto* text = base64.toRawUTF8() + base64.substring (0, dot + 1).getNumBytesAsUTF8();
    const auto available = (juce::int64) std::strlen (text);

    // Bytes, not characters: a character that is not ASCII is no digit of the form.
    if (stated < 0 || stated * 8 > available * 6)
        return {};

    // As MemoryBlock::fromBase64Encoding reads it: each character from '+' to 'z' is six
    // bits, least significant first, one that is not of the alphabet zero; every other
    // character is skipped.
    static const auto values = []
    {
        std::array<juce::uint8, 80> table {};

        for (juce::uint8 i = 0; i < 64; ++i)
            table[(size_t) (base64Alphabet[i] - '+')] = i;

        return table;
    }();

    juce::MemoryBlock block ((size_t) stated, true);
    auto* out = static_cast<juce::uint8*> (block.getData());
    size_t written = 0;
    juce::uint32 bits = 0;
    int count = 0;

    for (const auto* c = reinterpret_cast<const juce::uint8*> (text); *c != 0 && written < (size_t) stated; ++c)
    {
        const auto index = (unsigned int) *c - (unsigned int) '+';

        if (index >= values.size())
            continue;

        bits |= (juce::uint32) values[index] << count;
        count += 6;

        if (count >= 8)
        {
            out[written++] = (juce::uint8) bits;
            bits >>= 8;
            count -= 8;
        }
    }

    if (count > 0 && written < (size_t) stated)
        out[written] = (juce::uint8) bits;

    return block;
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
