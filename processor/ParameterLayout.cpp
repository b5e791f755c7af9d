#include "ParameterLayout.h"

#include <cmath>

namespace varnel
{
// The range raises a value's proportion to the power of the skew, so this solves p^skew = 0.5 for
// -9 dB: p = 51/72 = 0.708, which gives about 2.01.
float gainSkew() noexcept
{
    return std::log (0.5f) / std::log ((-9.0f - kGainMinDb) / (kGainMaxDb - kGainMinDb));
}

float gainFromDb (float dB) noexcept
{
    // The lowest setting must be true silence; the formula alone would give 0.001 at -60 dB.
    if (dB <= kGainOffDb)
        return 0.0f;

#if defined(__APPLE__)
    // exp10f is an extension rather than standard C++, and Apple's library spells it with leading
    // underscores. The factor 0.05 is the division by 20: -6 dB gives about 0.501.
    return __exp10f (dB * 0.05f);
#else
    return ::exp10f (dB * 0.05f);
#endif
}

juce::String gainToText (float dB)
{
    if (dB <= kGainOffDb)
        return "Off";

    // Rounding comes before the zero test, so -0.04 reads "0 dB" and not a signed zero.
    const auto tenths = juce::roundToInt (dB * 10.0f);

    if (tenths == 0)
        return "0 dB";

    const auto x = tenths / 10.0;
    // With one decimal, ".0" can occur just at the end: 3.0 becomes "+3 dB", -12.5 stays "-12.5
    // dB".
    auto text = juce::String (x, 1).replace (".0", "");

    if (x > 0.0)
        text = "+" + text;

    return text + " dB";
}

namespace
{
bool isSpace (juce::juce_wchar c) noexcept
{
    // Hosts and keyboards also type the no-break and the narrow no-break space.
    return juce::CharacterFunctions::isWhitespace (c) || c == 0x00a0 || c == 0x202f;
}

bool isMinus (juce::juce_wchar c) noexcept
{
    return c == '-' || c == 0x2212;
}

bool isDecimalMark (juce::juce_wchar c) noexcept
{
    return c == '.' || c == ',';
}

/** Reads the characters of a typed gain from the front, one kind at a time. */
struct GainTextCursor
{
    juce::String::CharPointerType p;

    juce::juce_wchar peek() const noexcept { return *p; }
    // Does not look for the end of the text, so a caller first makes sure that the nearer
    // characters are not the terminator.
    juce::juce_wchar peek (int ahead) const noexcept { return p[ahead]; }

    // Leaves the cursor in place; take() does the moving, so the digits can be inspected in
    // between.
    int countDigits() const noexcept
    {
        int n = 0;

        while (juce::CharacterFunctions::isDigit (p[n]))
            ++n;

        return n;
    }

    /** Moves past n characters, appending them (decimal marks as '.') to the number. */
    void take (int n, juce::String& number) noexcept
    {
        for (; n > 0; --n)
        {
            const auto c = p.getAndAdvance();
            number << (isDecimalMark (c) ? (juce::juce_wchar) '.' : c);
        }
    }

    void skipSpace() noexcept
    {
        while (isSpace (*p))
            ++p;
    }

    bool atEnd() const noexcept { return p.isEmpty(); }

    void readSign (juce::String& number) noexcept
    {
        if (isMinus (peek()) || peek() == '+')
        {
            number << (peek() == '+' ? '+' : '-');
            ++p;
        }
    }

    /** The digits before and after the decimal mark; false for none, or for a comma that
        may group thousands. */
    bool readDigits (juce::String& number) noexcept
    {
        const auto whole = countDigits();
        auto integerIsZero = true;

        for (int i = 0; i < whole; ++i)
            integerIsZero = integerIsZero && peek (i) == '0';

        take (whole, number);

        if (isDecimalMark (peek()) && juce::CharacterFunctions::isDigit (peek (1)))
        {
            const auto comma = peek() == ',';
            take (1, number);
            const auto fraction = countDigits();

            // "1,000" may be a thousand written with a group mark: refuse rather than guess.
            if (comma && fraction == 3 && ! integerIsZero)
                return false;

            take (fraction, number);
        }
        else if (whole == 0)
        {
            return false;
        }
        else if (isDecimalMark (peek()))
        {
            ++p; // "5." reads as 5
        }

        return true;
    }

    void readExponent (juce::String& number) noexcept
    {
        if (peek() != 'e')
            return;

        const auto sign = isMinus (peek (1)) || peek (1) == '+' ? 1 : 0;

        if (juce::CharacterFunctions::isDigit (peek (1 + sign)))
        {
            number << 'e' << (sign == 0 ? "" : (peek (1) == '+' ? "+" : "-"));
            p += 1 + sign;
            take (countDigits(), number);
        }
    }

    /** After the number: the unit, or a remark after a space; nothing attached to the number. */
    bool endsInUnitOrRemark() noexcept
    {
        const auto afterNumber = p;
        skipSpace();

        if (peek() == 'd' && peek (1) == 'b' && ! juce::CharacterFunctions::isLetterOrDigit (peek (2)))
            p += 2;
        else
            p = afterNumber;

        if (atEnd())
            return true;

        if (! isSpace (peek()))
            return false;

        skipSpace();
        const auto next = peek();

        // A remark, not a sum, a product, a fraction, a second number or another unit.
        const auto isArithmetic = isMinus (next) || next == '+' || next == '*' || next == '/' || next == '^' || next == '=' || next == '%' || next == 0x00d7 || next == 0x00f7;
        return atEnd() || ! (isArithmetic || isDecimalMark (next) || juce::CharacterFunctions::isLetterOrDigit (next));
    }
};

// Expects text that is already lower-cased and trimmed at the front. It compares prefixes, so
// "-infinity" matches as well; the last form is a minus followed by the infinity sign.
bool startsWithLowest (juce::String t)
{
    if (! t.isEmpty() && t[0] == 0x2212)
        t = "-" + t.substring (1);

    return t.startsWith ("off") || t.startsWith ("-inf") || t.startsWith (juce::String::fromUTF8 ("-\xe2\x88\x9e"));
}
} // namespace

std::optional<float> readGainText (const juce::String& text)
{
    const auto t = text.toLowerCase().trimCharactersAtStart (juce::String::fromUTF8 (" \t\n\r\xc2\xa0\xe2\x80\xaf"));

    if (startsWithLowest (t))
        return kGainMinDb;

    GainTextCursor in { t.getCharPointer() };
    juce::String number;
    in.readSign (number);

    if (! in.readDigits (number))
        return std::nullopt;

    in.readExponent (number);

    if (! in.endsInUnitOrRemark())
        return std::nullopt;

    const auto dB = number.getDoubleValue();

    if (! std::isfinite (dB))
        return dB > 0.0 ? kGainMaxDb : kGainMinDb;

    return (float) juce::jlimit (-1.0e30, 1.0e30, dB);
}

float textToGain (const juce::String& text, float fallback)
{
    return readGainText (text).value_or (fallback);
}

namespace
{
/** A gain whose text reader can refuse: the framework's hosts and wrappers take a value
    for any text, so a refused text reads as the value the parameter already has. */
class GainParameter final : public juce::AudioParameterFloat
{
public:
    using juce::AudioParameterFloat::AudioParameterFloat;

    float getValueForText (const juce::String& text) const override
    {
        // Asks readGainText directly, because the function given in the attributes turns a refusal
        // into 0 dB.
        if (const auto dB = readGainText (text))
            return convertTo0to1 (*dB);

        return convertTo0to1 (get());
    }
};
} // namespace

juce::AudioProcessorValueTreeState::ParameterLayout createLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    auto addGain = [&layout] (const char* id, const char* name)
    {
        // In steps of 0.1 from -60, the next value is -59.9, above kGainOffDb, so the bottom step
        // alone is "Off".
        const juce::NormalisableRange<float> range (kGainMinDb, kGainMaxDb, 0.1f, gainSkew());
        const auto attributes = juce::AudioParameterFloatAttributes()
                                    .withStringFromValueFunction ([] (float v, int)
                                                                  { return gainToText (v); })
                                    .withValueFromStringFunction ([] (const juce::String& t)
                                                                  { return textToGain (t); });
        layout.add (std::make_unique<GainParameter> (juce::ParameterID { id, 1 }, name, range, 0.0f, attributes));
    };

    addGain (ids::inMid, "Mid in");
    addGain (ids::inSide, "Side in");
    addGain (ids::outMid, "Mid out");
    addGain (ids::outSide, "Side out");

    // The strings must stay in the order of Listen, whose values are these indices.
    layout.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { ids::listen, 1 }, "Listen",
                                                              juce::StringArray { "Stereo", "Mid", "Side" }, 0));
    layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { ids::bypass, 1 }, "Bypass", false));
    layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { ids::ms, 1 }, "M/S", true));

    return layout;
}
} // namespace varnel
