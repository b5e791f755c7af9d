#include "Base64.h"

#include <array>
#include <cstring>

namespace varnel::base64
{
namespace
{
constexpr char base64Alphabet[] = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";
} // namespace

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
} // namespace varnel::base64
