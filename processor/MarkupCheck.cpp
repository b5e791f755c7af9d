#include "MarkupCheck.h"

#include "StateBlock.h"

#include <cstring>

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
} // namespace

bool isWellFormedMarkup (const char* text, int length)
{
    return MarkupCheck (text, length).accepts();
}
} // namespace varnel::stateBlock
