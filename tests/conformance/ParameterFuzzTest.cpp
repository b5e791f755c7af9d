// Every parameter the host sees, as a validator treats it: random values, the text of
// each and back, and texts no parameter would write.
#include "ConformanceRig.h"

#include <map>

using namespace varnel::test;

namespace
{
// Gives the parameters of a hosted setup values and texts, and checks that what comes back is a
// finite number from 0 to 1. The test class builds a rig for one hosting and checks the parameter
// count before a test body runs. Both tests walk the parameter list by index and collect wrong
// answers in an Offenders object instead of failing on the spot, so a fault shared by many
// parameters ends up as one short report after the loop.
constexpr double kRate = 44100.0;
constexpr int kBlock = 64;

// Both ends of the range count as good; NaN and the infinities fail.
bool isNormalised (float v)
{
    return std::isfinite (v) && v >= 0.0f && v <= 1.0f;
}

// 1e39 is past the largest float but fits a double, while 400 nines are too large for a double as
// well, so overflow is tried at both widths.
juce::StringArray strangeTexts()
{
    return { "", " ", "abc", "Off", "-inf", "inf", "nan", "-nan", "1e39", "-1e39", "5", "-5", "99999 dB", "  +3,5 dB ",
             "0x10", "1.2.3", "--1", juce::String::repeatedString ("9", 400), juce::String::fromUTF8 ("\xe2\x82\xac 3"), "On", "Side" };
}

/** Bad answers, each with the parameters that gave it. */
class Offenders
{
public:
    void add (int index, juce::AudioProcessorParameter& p, const juce::String& answer)
    {
        auto& names = byAnswer[answer];

        // Names stop at four for each answer while the count below goes on, which keeps the report
        // short.
        if (names.size() < 4)
            names.add (juce::String (index) + " \"" + p.getName (64) + "\"");

        ++counts[answer];
    }

    juce::String report() const
    {
        juce::String text;

        // add() writes both maps in the same call, so an answer found here has a count and at()
        // does not throw.
        for (const auto& [answer, names] : byAnswer)
            text << answer << ": " << counts.at (answer) << " parameters, e.g. " << names.joinIntoString (", ") << "\n";

        return text;
    }

    bool empty() const { return byAnswer.empty(); }

private:
    std::map<juce::String, juce::StringArray> byAnswer;
    std::map<juce::String, int> counts;
};

class ConformanceParameters : public testing::TestWithParam<Hosting>
{
protected:
    // A failed ASSERT here keeps the test body from running, so the bodies can rely on the fixed
    // index constants.
    void SetUp() override
    {
        const auto hosting = GetParam();
        seed = caseSeed (777u + (std::uint32_t) modeIndex (hosting.mode) + (hosting.fixture.isEmpty() ? 0u : 10u));
        rig = std::make_unique<ConformanceRig> (kRate, kBlock);
        ASSERT_TRUE (rig->host (hosting));
        ASSERT_EQ (rig->plugin().getParameters().size(), kAllParameters);
    }

    std::string trace() const
    {
        return seedTrace (seed) + ", " + GetParam().describe().toStdString();
    }

    std::uint32_t seed = 0;
    std::unique_ptr<ConformanceRig> rig;
};

TEST_P (ConformanceParameters, ValuesAndTheirTextsStayNormalised)
{
    SCOPED_TRACE (trace());
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> uniform (0.0f, 1.0f);

    const auto& parameters = rig->plugin().getParameters();
    EXPECT_EQ (parameters[kMarkerIndex]->getName (64), "(slot names)");

    juce::AudioBuffer<float> audio (2, kBlock);
    juce::MidiBuffer midi;
    Offenders outOfRange, unstableText;

    for (int index = 0; index < parameters.size(); ++index)
    {
        auto& p = *parameters[index];
        EXPECT_TRUE (p.getName (1024).isNotEmpty()) << "parameter " << index;

        for (auto v : { 0.0f, 1.0f, 0.5f, uniform (random), uniform (random), uniform (random) })
        {
            p.setValue (v);
            // Values reach the plug-in with the next block.
            audio.clear();
            rig->plugin().processBlock (audio, midi);

            if (const auto now = p.getValue(); ! isNormalised (now))
                outOfRange.add (index, p, "set " + juce::String (v) + ", reads " + juce::String (now));

            // The text is made from v, not from the value read back above, so the two checks do
            // not depend on each other.
            const auto text = p.getText (v, 1024);
            const auto back = p.getValueForText (text);

            // The second check compares texts, not values, because a text may round: a value can
            // come back slightly moved and still be written the same way. Parameters from
            // kOwnParameters on are checked for range only.
            if (! isNormalised (back))
                outOfRange.add (index, p, "\"" + text + "\" (from " + juce::String (v) + ") reads as " + juce::String (back));
            // Korrin Varnel's own texts read back as the same text.
            else if (index < kOwnParameters && p.getText (back, 1024) != text)
                unstableText.add (index, p, "\"" + text + "\" reads back as \"" + p.getText (back, 1024) + "\"");
        }
    }

    EXPECT_TRUE (outOfRange.empty()) << outOfRange.report();
    EXPECT_TRUE (unstableText.empty()) << unstableText.report();

    OutputCheck check;
    // The buffer still holds the output of the last block, played after the last parameter got its
    // last value.
    check.scan (audio);
    EXPECT_TRUE (check.clean());
}

TEST_P (ConformanceParameters, StrangeTextsReadAsNormalisedValues)
{
    SCOPED_TRACE (trace());
    const auto& parameters = rig->plugin().getParameters();
    Offenders offenders;

    for (int index = 0; index < parameters.size(); ++index)
    {
        auto& p = *parameters[index];

        // The texts are parsed but not set, so no block has to be played. The report cuts them to
        // 40 characters because of the 400 nines.
        for (const auto& text : strangeTexts())
            if (const auto v = p.getValueForText (text); ! isNormalised (v))
                offenders.add (index, p, "\"" + text.substring (0, 40) + "\" reads as " + juce::String (v));
    }

    EXPECT_TRUE (offenders.empty()) << offenders.report();
}

// Test names may not contain spaces, so they are taken out of the fixture's name: "Fixture Gain"
// in dual mono becomes FixtureGainDualMono.
INSTANTIATE_TEST_SUITE_P (Hostings, ConformanceParameters,
                          testing::Values (Hosting { "", varnel::Mode::stereo }, Hosting { "Fixture Gain", varnel::Mode::stereo }, Hosting { "Fixture Gain", varnel::Mode::dualMono }),
                          [] (const testing::TestParamInfo<Hosting>& row)
                          { return row.param.fixture.isEmpty() ? std::string ("NoPlugin")
                                                               : row.param.fixture.removeCharacters (" ").toStdString() + (row.param.mode == varnel::Mode::dualMono ? "DualMono" : "Stereo"); });
} // namespace
