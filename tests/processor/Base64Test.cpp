// The framework's base-64 form of a memory block, written and read a faster way.
#include "processor/Base64.h"

#include <gtest/gtest.h>

TEST (Base64, WritesAndReadsTheFrameworksFormAsTheFrameworkDoes)
{
    using varnel::base64::decode;
    using varnel::base64::encode;
    juce::Random random (3);

    for (const auto size : { 0, 1, 2, 3, 4, 5, 6, 7, 8, 100, 4095, 65537 })
    {
        juce::MemoryBlock block ((size_t) size);
        random.fillBitsRandomly (block.getData(), block.getSize());
        SCOPED_TRACE (size);
        EXPECT_EQ (encode (block), block.toBase64Encoding());
        EXPECT_EQ (decode (block.toBase64Encoding()), block);
    }

    // Texts the framework's writer never makes: characters outside the alphabet, inside
    // its range and beyond it, too few or too many characters for the size, no dot.
    const char* texts[] = { "3.AB,C-D/E", "4.A\xc3\xa9"
                                          "BCD\xe2\x82\xac"
                                          "EFG",
                            "10.AB", "2.ABC", "2.ABCDEFGHIJ", "5. A B\tC\nD E F G", "0.", "0.ABC", " 3.ABCD", "3x.ABCD", "+3.ABCD", "3.....", "3.zzzz++++", "abc", "" };

    for (const auto* text : texts)
    {
        SCOPED_TRACE (text);
        const auto string = juce::String::fromUTF8 (text);
        const auto dot = string.indexOfChar ('.');
        juce::MemoryBlock expected;

        // What the framework reads, but nothing for a size the text cannot hold.
        if (dot >= 0 && string.getIntValue() * 8 <= (string.length() - dot - 1) * 6 && string.getIntValue() >= 0)
            expected.fromBase64Encoding (string);

        EXPECT_EQ (decode (string), expected);
    }
}
