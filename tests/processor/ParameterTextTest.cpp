/*
 * Checks how gains become text, how typed text becomes decibels again, and what the parameters and
 * the processor report to a host. Three tables drive the free functions gainToText, textToGain and
 * readGainText without a processor; the parameter and processor tests each build a rig of their
 * own. Text that can't be read is treated differently by layer: readGainText returns an empty
 * optional, textToGain gives 0 dB, and a parameter's getValueForText returns its present value.
 * Throughout, -60 dB is the bottom of the scale, shown as "Off" and played as silence.
 */
#include "ProcessorRig.h"

#include <gtest/gtest.h>

#include <optional>

using namespace varnel;

namespace
{
struct TextCase
{
    float dB;
    const char* text;
};

// GoogleTest finds this by argument-dependent lookup and uses it in failure messages, so it must
// stay in the namespace of the type it prints.
void PrintTo (const TextCase& c, std::ostream* os)
{
    *os << c.dB << " dB reads \"" << c.text << "\"";
}

class GainToText : public testing::TestWithParam<TextCase>
{
};

TEST_P (GainToText, FormatsTenthsWithoutTrailingZero)
{
    EXPECT_EQ (gainToText (GetParam().dB), juce::String (GetParam().text));
}

// The value is rounded to tenths before the text is chosen. So -59.95 already reads "Off" and
// -59.9 is the lowest number shown, -0.04 loses its sign, and 0.25, which is 2.5 tenths, goes to
// the even 2 and reads "+0.2 dB".
INSTANTIATE_TEST_SUITE_P (Table, GainToText,
                          testing::Values (TextCase { -60.0f, "Off" }, TextCase { -59.95f, "Off" }, TextCase { -100.0f, "Off" },
                                           TextCase { -59.9f, "-59.9 dB" }, TextCase { 0.0f, "0 dB" }, TextCase { 0.04f, "0 dB" },
                                           TextCase { -0.04f, "0 dB" }, TextCase { 0.06f, "+0.1 dB" }, TextCase { 3.5f, "+3.5 dB" },
                                           TextCase { -12.0f, "-12 dB" }, TextCase { 12.0f, "+12 dB" }, TextCase { -10.05f, "-10 dB" },
                                           // ties go to the even neighbour
                                           TextCase { 0.25f, "+0.2 dB" }, TextCase { 0.05f, "0 dB" }, TextCase { -9.0f, "-9 dB" }));

struct ParseCase
{
    const char* text;
    float dB;
};

void PrintTo (const ParseCase& c, std::ostream* os)
{
    *os << "\"" << c.text << "\" reads " << c.dB << " dB";
}

class TextToGain : public testing::TestWithParam<ParseCase>
{
};

TEST_P (TextToGain, ReadsWhatUsersType)
{
    EXPECT_FLOAT_EQ (textToGain (GetParam().text), GetParam().dB);
}

// A comma counts as a decimal mark, the unit may follow without a space, and "off" or "-inf" in
// any case means the bottom of the scale.
INSTANTIATE_TEST_SUITE_P (Table, TextToGain,
                          testing::Values (ParseCase { "OFF", -60.0f }, ParseCase { "  off  ", -60.0f }, ParseCase { "-inf", -60.0f },
                                           ParseCase { "-Inf dB", -60.0f }, ParseCase { "3,5 dB", 3.5f }, ParseCase { "letters", 0.0f },
                                           ParseCase { "", 0.0f }, ParseCase { "+6 dB", 6.0f }, ParseCase { "-12.5dB", -12.5f },
                                           ParseCase { " -3.25 ", -3.25f }));

// An empty dB means that the text must be refused, which is not the same as reading it as 0.
struct TypedCase
{
    const char* typed; // UTF-8
    std::optional<float> dB;
};

void PrintTo (const TypedCase& c, std::ostream* os)
{
    *os << "\"" << c.typed << "\" reads ";

    if (c.dB.has_value())
        *os << *c.dB << " dB";
    else
        *os << "as refused";
}

class TypedGain : public testing::TestWithParam<TypedCase>
{
};

TEST_P (TypedGain, ReadsTheFirstNumberWithItsUnitAndRefusesTheRest)
{
    // The bytes must go through fromUTF8, because juce::String's plain char constructor expects
    // ASCII and the table holds a Unicode minus, an infinity sign and a no-break space.
    const auto read = readGainText (juce::String::fromUTF8 (GetParam().typed));
    // Stops here on a mismatch, so the comparison below never dereferences an empty expected
    // value.
    ASSERT_EQ (read.has_value(), GetParam().dB.has_value());

    if (read.has_value())
    {
        EXPECT_FLOAT_EQ (*read, *GetParam().dB);
    }
}

// "1,000" is refused because it could mean a thousand, while "0,125" and "12,3456" can only be
// decimals. "40" and "-1e9" come back beyond the gain range, but "1e999", too large for a float,
// ends at 12 and its negative at -60. Some literals are split because a hex escape swallows every
// hex digit after it: a 6 or the d of "dB" would join the escape, whereas the i of "inf" does not.
INSTANTIATE_TEST_SUITE_P (
    Table, TypedGain,
    testing::Values (
        // What users type in a host's field or the renderer's --set.
        TypedCase { "\xe2\x88\x92"
                    "6",
                    -6.0f },
        TypedCase { "\xe2\x88\x92"
                    "6 dB",
                    -6.0f },
        TypedCase { "3 dB (was 2)", 3.0f }, TypedCase { "1/2", {} }, TypedCase { "-1e9", -1.0e9f }, TypedCase { "1,000", {} },
        TypedCase { "6-3", {} }, TypedCase { "6 - 3", {} }, TypedCase { "2*3", {} }, TypedCase { "3 Hz", {} }, TypedCase { "3 4", {} },
        TypedCase { "3dBx", {} }, TypedCase { "3%", {} }, TypedCase { "1,5,3", {} }, TypedCase { "- 6", {} }, TypedCase { "+-6", {} },
        TypedCase { "letters", {} }, TypedCase { "", {} }, TypedCase { "dB", {} }, TypedCase { "-", {} }, TypedCase { ".", {} },
        // Forms of the text rules, and the ones the plug-in has always read.
        TypedCase { "OFF", -60.0f }, TypedCase { "  off  ", -60.0f }, TypedCase { "-inf", -60.0f }, TypedCase { "-Inf dB", -60.0f },
        TypedCase { "\xe2\x88\x92inf", -60.0f }, TypedCase { "-\xe2\x88\x9e", -60.0f }, TypedCase { "3,5 dB", 3.5f },
        TypedCase { "+6 dB", 6.0f }, TypedCase { "-12.5dB", -12.5f }, TypedCase { " -3.25 ", -3.25f }, TypedCase { "40", 40.0f },
        TypedCase { "1.000", 1.0f }, TypedCase { "0,125", 0.125f }, TypedCase { "-1,5", -1.5f }, TypedCase { ",5", 0.5f },
        TypedCase { ".5 dB", 0.5f }, TypedCase { "5.", 5.0f }, TypedCase { "12,3456", 12.3456f }, TypedCase { "2.5e1", 25.0f },
        TypedCase { "-6 DB", -6.0f }, TypedCase { "-6\xc2\xa0"
                                                  "dB",
                                                  -6.0f },
        TypedCase { "1e999", 12.0f }, TypedCase { "-1e999", -60.0f }));

TEST (GainText, ARefusedTextLeavesTheValueAsItWas)
{
    test::ProcessorRig rig;
    auto& gain = rig.param ("in_side");
    // Set away from the 0 dB default, so a refusal that fell back to the default would be caught.
    rig.set ("in_side", -7.5f);
    const auto before = gain.getValue();

    for (const char* typed : { "1/2", "6-3", "1,000", "letters", "" })
        EXPECT_EQ (gain.getValueForText (typed), before) << typed;

    // getValueForText answers in the normalised 0 to 1 range, so the result is converted back to
    // decibels before it is compared.
    EXPECT_NEAR (gain.convertFrom0to1 (gain.getValueForText (juce::String::fromUTF8 ("\xe2\x88\x92"
                                                                                     "6"))),
                 -6.0f, 1e-4f);
    EXPECT_NEAR (gain.convertFrom0to1 (gain.getValueForText ("3 dB (was 2)")), 3.0f, 1e-4f);
    // readGainText passes this number on as it is; the parameter limits it to its own range, where
    // 0 is the bottom and reads "Off".
    EXPECT_EQ (gain.getValueForText ("-1e9"), 0.0f);
    EXPECT_EQ (gain.getText (gain.getValueForText ("-1e9"), 16), "Off");
}

// -59.95 dB is silent for the same reason that it is shown as "Off": what is heard and what is
// displayed switch at the same point.
TEST (GainRule, SilenceAtOrBelowOffAndDecibelsAbove)
{
    EXPECT_EQ (gainFromDb (-59.95f), 0.0f);
    EXPECT_EQ (gainFromDb (-60.0f), 0.0f);
    EXPECT_EQ (gainFromDb (-100.0f), 0.0f);
    EXPECT_GT (gainFromDb (-59.9f), 0.0f);
    EXPECT_FLOAT_EQ (gainFromDb (0.0f), 1.0f);
    // Above the bottom this is the usual amplitude rule, 10 to the power of dB / 20: -6.0206 gives
    // 0.5 and 12 gives about 3.981.
    EXPECT_NEAR (gainFromDb (-6.0206f), 0.5f, 1e-5f);
    EXPECT_NEAR (gainFromDb (12.0f), 3.98107f, 1e-4f);
}

TEST (ParameterSet, IdsNamesDefaultsAndOrder)
{
    test::ProcessorRig rig;
    const auto& list = rig.processor->getParameters();
    // At least seven, since only the leading entries are fixed here and more may follow them.
    ASSERT_GE (list.size(), 7);

    const char* ids[] = { "in_mid", "in_side", "out_mid", "out_side", "listen", "bypass", "ms" };
    const char* names[] = { "Mid in", "Side in", "Mid out", "Side out", "Listen", "Bypass", "M/S" };

    // The position counts as much as the ID, because a host may address a parameter by its index.
    for (int i = 0; i < 7; ++i)
    {
        auto* p = dynamic_cast<juce::RangedAudioParameter*> (list[i]);
        ASSERT_NE (p, nullptr);
        EXPECT_EQ (p->getParameterID(), juce::String (ids[i]));
        EXPECT_EQ (p->getName (100), juce::String (names[i]));
        EXPECT_EQ (p->getVersionHint(), 1);
        EXPECT_TRUE (p->isAutomatable());
        // The gain text already carries its "dB", so a label would make a host show the unit
        // twice.
        EXPECT_TRUE (p->getLabel().isEmpty());
    }

    EXPECT_EQ (rig.param ("in_mid").getCurrentValueAsText(), "0 dB");
    EXPECT_EQ (rig.param ("listen").getCurrentValueAsText(), "Stereo");
    EXPECT_EQ (rig.param ("bypass").getValue(), 0.0f);
    EXPECT_EQ (rig.param ("ms").getValue(), 1.0f);
    EXPECT_EQ (rig.processor->getBypassParameter(), &rig.param ("bypass"));
}

TEST (ParameterSet, GainRangeSkewAndTextRoundTrip)
{
    test::ProcessorRig rig;
    auto& gain = rig.param ("out_side");
    const auto& range = gain.getNormalisableRange();

    // The skew puts -9 dB at the middle of the control. That gain lies (-9 + 60) / 72 = 0.7083 of
    // the way up the range, and log (0.5) / log (0.7083) is about 2.01.
    EXPECT_NEAR (gainSkew(), 2.0100515f, 1e-6f);
    EXPECT_FLOAT_EQ (range.start, -60.0f);
    EXPECT_FLOAT_EQ (range.end, 12.0f);
    EXPECT_FLOAT_EQ (range.interval, 0.1f);
    EXPECT_NEAR (range.convertFrom0to1 (0.5f), -9.0f, 1e-3f);

    EXPECT_EQ (gain.getText (0.0f, 10), "Off");
    EXPECT_EQ (gain.getText (1.0f, 10), "+12 dB");
    EXPECT_NEAR (range.convertFrom0to1 (gain.getValueForText ("3,5 dB")), 3.5f, 1e-4f);
    EXPECT_EQ (gain.getValueForText (" -Inf dB"), 0.0f);
    // A typed 40 dB is limited to the top of the range, +12 dB, which is 1 when normalised.
    EXPECT_EQ (gain.getValueForText ("40"), 1.0f);
}

TEST (Processor, IdentityProgramsAndTail)
{
    // Nothing is prepared or loaded, so the values below describe the processor as constructed,
    // with no instance and no latency.
    test::ProcessorRig rig;
    auto& p = *rig.processor;

    EXPECT_EQ (p.getName(), "Korrin Varnel");
    EXPECT_FALSE (p.acceptsMidi());
    EXPECT_FALSE (p.producesMidi());
    EXPECT_TRUE (p.hasEditor());
    EXPECT_EQ (p.getNumPrograms(), 1);
    EXPECT_EQ (p.getCurrentProgram(), 0);
    EXPECT_EQ (p.getProgramName (0), "Default");
    EXPECT_EQ (p.getTailLengthSeconds(), 0.0);
    EXPECT_EQ (p.getTotalLatency(), 0);
    EXPECT_EQ (p.getMode(), varnel::Mode::stereo);
    EXPECT_EQ (p.getNumInstances(), 0);
    EXPECT_TRUE (p.getStatusText().isEmpty());

    ASSERT_EQ (p.getBusCount (true), 1);
    ASSERT_EQ (p.getBusCount (false), 1);
    EXPECT_EQ (p.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (p.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (p.getMainBusNumInputChannels(), 2);
    EXPECT_EQ (p.getMainBusNumOutputChannels(), 2);
}

TEST (Processor, AcceptsOnlyStereoInAndOut)
{
    using Set = juce::AudioChannelSet;

    struct LayoutCase
    {
        Set in, out;
        bool accepted;
    };

    // Both sides must be stereo. The mixed rows show that one stereo side is not enough, and the
    // disabled ones that neither bus can be switched off.
    const LayoutCase cases[] = {
        { Set::stereo(), Set::stereo(), true },
        { Set::mono(), Set::mono(), false },
        { Set::mono(), Set::stereo(), false },
        { Set::stereo(), Set::mono(), false },
        { Set::create5point1(), Set::create5point1(), false },
        { Set::disabled(), Set::stereo(), false },
        { Set::stereo(), Set::disabled(), false },
    };

    test::ProcessorRig rig;

    for (const auto& c : cases)
    {
        // The layout is only asked about and not applied, so one rig serves all the cases.
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.in);
        layout.outputBuses.add (c.out);
        EXPECT_EQ (rig.processor->checkBusesLayoutSupported (layout), c.accepted)
            << c.in.getDescription() << " -> " << c.out.getDescription();
    }
}
} // namespace
