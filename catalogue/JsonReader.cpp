/*
 * Walks JSON text from front to back and hands each value to a visitor; in the other direction it
 * writes a string as a JSON literal. Open containers are kept on a stack: value() reads a scalar,
 * or opens a container together with its first child, and run() then carries on from the top of
 * the stack with a comma and the next child, or the closing bracket. Children are thus visited
 * before the container that holds them. Numbers and literals are checked but not converted, so the
 * visitor gets their text. A syntax error ends the read, with the visits made by then already
 * delivered.
 */
#include "JsonReader.h"

#include <cstdint>
#include <string_view>

namespace varnel::json
{
namespace
{
// Good for one run(), since pos, frames and path are not reset.
class Parser
{
public:
    Parser (std::string_view textIn, int maxDepthIn, const Visitor& visitIn)
        : text (textIn)
        , maxDepth (maxDepthIn)
        , visit (visitIn)
    {
    }

    // For "[1,2]", value() opens the array and visits 1; the loop then takes the comma, visits 2
    // as element 1, and closes the array at the bracket.
    bool run()
    {
        if (text.substr (0, 3) == "\xef\xbb\xbf")
            pos = 3;

        skipSpace();

        if (! value())
            return false;

        while (! frames.empty())
        {
            skipSpace();
            // This reference must not be used after value() below, which may push a frame and move
            // the vector's storage. The count is therefore raised before that call.
            auto& frame = frames.back();

            if (pos >= text.size())
                return false;

            const auto c = text[pos];

            if (c == (frame.isArray ? ']' : '}'))
            {
                ++pos;

                if (! close())
                    return false;

                continue;
            }

            if (c != ',')
                return false;

            ++pos;
            skipSpace();

            // A child must follow the comma, so "[1,]" fails here: value() finds no value at the
            // bracket.
            if (! (frame.isArray ? element (++frame.count) : member()) || ! value())
                return false;
        }

        // Only white space may follow the root value.
        skipSpace();
        return pos == text.size();
    }

private:
    // A container that is still open. start is the offset of its opening bracket, so that its raw
    // text can be cut out when it closes; count is the index of its latest element and stays 0 for
    // an object.
    struct Frame
    {
        bool isArray = false;
        size_t start = 0;
        int count = 0;
    };

    void skipSpace()
    {
        while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t' || text[pos] == '\n' || text[pos] == '\r'))
            ++pos;
    }

    /** One value at pos; a container is only opened here and finished by run(). */
    bool value()
    {
        if (pos >= text.size())
            return false;

        const auto start = pos;
        const auto c = text[pos];

        if (c == '{' || c == '[')
        {
            // Counts open containers, not scalars: with a limit of 2, "[[1]]" is read and
            // "[[[1]]]" is refused. It also bounds how deep value() calls itself for first
            // children.
            if ((int) frames.size() >= maxDepth)
                return false;

            frames.push_back ({ c == '[', pos, 0 });
            ++pos;
            skipSpace();

            // An empty container has no first child to read, so it is closed here, before a step
            // is added to the path.
            if (pos < text.size() && text[pos] == (c == '[' ? ']' : '}'))
            {
                ++pos;
                return close();
            }

            return c == '[' ? element (0) && value() : member() && value();
        }

        if (c == '"')
        {
            std::string decoded;

            if (! string (decoded))
                return false;

            return done (Kind::string, start, decoded);
        }

        if (c == '-' || (c >= '0' && c <= '9'))
            return number() && done (Kind::number, start, {});

        // The character after the word is not looked at here: in "[truex]" the word is taken, and
        // run() then refuses the x because it is neither a comma nor a bracket.
        for (const std::string_view word : { "true", "false", "null" })
        {
            if (text.substr (pos, word.size()) == word)
            {
                pos += word.size();
                return done (Kind::literal, start, {});
            }
        }

        return false;
    }

    bool element (int index)
    {
        path.push_back ({ true, {}, index });
        return true;
    }

    // Reads a name and its colon, and leaves pos at the start of the member's value. The step goes
    // on the path only when both were there.
    bool member()
    {
        std::string name;

        if (pos >= text.size() || text[pos] != '"' || ! string (name))
            return false;

        skipSpace();

        if (pos >= text.size() || text[pos] != ':')
            return false;

        ++pos;
        skipSpace();
        path.push_back ({ false, std::move (name), 0 });
        return true;
    }

    // The frame is popped before done() looks at the stack, so done() sees whether this container
    // has a parent of its own.
    bool close()
    {
        const auto frame = frames.back();
        frames.pop_back();
        return done (frame.isArray ? Kind::array : Kind::object, frame.start, {});
    }

    // Visits the value that ends at pos, then removes its step from the path. The raw text is a
    // view into the input, and the path changes after the call, so a visitor that wants to keep
    // either must copy it.
    bool done (Kind kind, size_t start, const std::string& decoded)
    {
        visit (path, kind, text.substr (start, pos - start), decoded);

        // The root has no step to remove. For {"a":1} the 1 removes "a" while the object is open;
        // when the object closes, the stack is empty and the path is left alone.
        if (! frames.empty())
            path.pop_back();

        return true;
    }

    bool digits()
    {
        const auto start = pos;

        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9')
            ++pos;

        return pos > start;
    }

    bool number()
    {
        if (text[pos] == '-')
            ++pos;

        // A leading zero stands alone: of "012" only the 0 is taken, and the caller then refuses
        // the 1.
        if (pos < text.size() && text[pos] == '0')
            ++pos;
        else if (! digits())
            return false;

        if (pos < text.size() && text[pos] == '.')
        {
            ++pos;

            if (! digits())
                return false;
        }

        if (pos < text.size() && (text[pos] == 'e' || text[pos] == 'E'))
        {
            ++pos;

            if (pos < text.size() && (text[pos] == '+' || text[pos] == '-'))
                ++pos;

            if (! digits())
                return false;
        }

        return true;
    }

    // Appends a code point as UTF-8. U+20AC takes the three-byte branch and becomes e2 82 ac.
    static void append (std::string& out, uint32_t c)
    {
        if (c < 0x80)
        {
            out += (char) c;
        }
        else if (c < 0x800)
        {
            out += (char) (0xc0 | (c >> 6));
            out += (char) (0x80 | (c & 0x3f));
        }
        else if (c < 0x10000)
        {
            out += (char) (0xe0 | (c >> 12));
            out += (char) (0x80 | ((c >> 6) & 0x3f));
            out += (char) (0x80 | (c & 0x3f));
        }
        else
        {
            out += (char) (0xf0 | (c >> 18));
            out += (char) (0x80 | ((c >> 12) & 0x3f));
            out += (char) (0x80 | ((c >> 6) & 0x3f));
            out += (char) (0x80 | (c & 0x3f));
        }
    }

    // On failure pos may already be past some of the digits, so a caller that wants to go on has
    // to restore it.
    bool hex4 (uint32_t& result)
    {
        if (pos + 4 > text.size())
            return false;

        result = 0;

        for (int i = 0; i < 4; ++i)
        {
            const auto c = text[pos++];
            result <<= 4;

            if (c >= '0' && c <= '9')
                result |= (uint32_t) (c - '0');
            else if (c >= 'a' && c <= 'f')
                result |= (uint32_t) (c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                result |= (uint32_t) (c - 'A' + 10);
            else
                return false;
        }

        return true;
    }

    /** One UTF-8 sequence copied through; false for anything that is not UTF-8. */
    bool utf8 (std::string& out)
    {
        const auto lead = (uint8_t) text[pos];
        const int length = lead >= 0xf0 ? 4 : lead >= 0xe0 ? 3
                                                           : 2;

        // The lower bound refuses stray continuation bytes and also the overlong two-byte forms,
        // which is why the check after the loop deals with lengths 3 and 4 only.
        if (lead < 0xc2 || lead > 0xf4 || pos + (size_t) length > text.size())
            return false;

        // Keeps the payload bits of the lead byte: the mask is 0x1f, 0x0f or 0x07 for lengths 2, 3
        // and 4.
        uint32_t c = lead & (0x7fu >> length);

        for (int i = 1; i < length; ++i)
        {
            const auto next = (uint8_t) text[pos + (size_t) i];

            if ((next & 0xc0) != 0x80)
                return false;

            c = (c << 6) | (next & 0x3fu);
        }

        // Overlong forms, surrogates and code points past the last one.
        if ((length == 3 && c < 0x800) || (length == 4 && (c < 0x10000 || c > 0x10ffff)) || (c >= 0xd800 && c <= 0xdfff))
            return false;

        out.append (text.substr (pos, (size_t) length));
        pos += (size_t) length;
        return true;
    }

    // Expects pos at the opening quote and leaves it after the closing one. An escaped quote does
    // not end the string, because escape() consumes it together with its backslash.
    bool string (std::string& out)
    {
        ++pos;

        while (pos < text.size())
        {
            const auto c = (uint8_t) text[pos];

            if (c == '"')
            {
                ++pos;
                return true;
            }

            if (c >= 0x80)
            {
                if (! utf8 (out))
                    return false;

                continue;
            }

            ++pos;

            if (c != '\\')
                out += (char) c;
            else if (! escape (out))
                return false;
        }

        return false;
    }

    /** What a backslash in a string at pos stands for. */
    bool escape (std::string& out)
    {
        // The two tables run in parallel: the character at an index in the first stands for the
        // one at the same index in the second.
        static constexpr std::string_view kEscapes = "\"\\/bfnrt";
        static constexpr std::string_view kMeanings = "\"\\/\b\f\n\r\t";

        if (pos >= text.size())
            return false;

        const auto e = text[pos++];

        if (const auto found = kEscapes.find (e); found != std::string_view::npos)
        {
            out += kMeanings[found];
            return true;
        }

        return e == 'u' && unicodeEscape (out);
    }

    /** The four hex digits of a Unicode escape at pos, and the low half of a surrogate
        pair after them. */
    bool unicodeEscape (std::string& out)
    {
        uint32_t unit = 0;

        if (! hex4 (unit))
            return false;

        // A character past U+FFFF comes as a pair of surrogates; a lone one stands for
        // nothing and becomes the replacement character.
        if (unit >= 0xd800 && unit <= 0xdbff && text.substr (pos, 2) == "\\u")
        {
            const auto save = pos;
            pos += 2;
            uint32_t low = 0;

            if (hex4 (low) && low >= 0xdc00 && low <= 0xdfff)
            {
                // For d83d and de00 this is 0x10000 + 0xf400 + 0x200, which is U+1F600.
                append (out, 0x10000 + ((unit - 0xd800) << 10) + (low - 0xdc00));
                return true;
            }

            pos = save;
        }

        append (out, (unit >= 0xd800 && unit <= 0xdfff) ? 0xfffd : unit);
        return true;
    }

    // A view: the caller's text has to outlive the parser.
    std::string_view text;
    const int maxDepth;
    const Visitor& visit;
    size_t pos = 0;
    // The open containers, outermost first. At each visit the path has as many steps as there are
    // frames here, none for the root.
    std::vector<Frame> frames;
    std::vector<Step> path;
};
} // namespace

bool read (std::string_view text, int maxDepth, const Visitor& visit)
{
    return Parser (text, maxDepth, visit).run();
}

std::string quote (std::string_view utf8)
{
    static constexpr const char* kHex = "0123456789abcdef";
    std::string out ("\"");

    for (const auto ch : utf8)
    {
        // Where char is signed, bytes from 0x80 up would be negative and be taken for control
        // characters below.
        const auto c = (uint8_t) ch;

        switch (c)
        {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20 || c == 0x7f)
                    out += std::string ("\\u00") + kHex[c >> 4] + kHex[c & 15];
                else
                    out += (char) c;
        }
    }

    return out + "\"";
}
} // namespace varnel::json
