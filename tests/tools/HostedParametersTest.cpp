// varnel-render --set on the hosted plug-in's parameters: by the proxy's name as a host
// sees it or by its slot, with a value in the hosted plug-in's own text, heard in the
// levels of Mid and Side; --list-params with the hosted proxies; and the errors.
#include "RenderLevels.h"
#include "fixtures/FixturePaths.h"

using namespace varnel::test;

namespace
{
// The mono variant, so in Dual mono Mid and Side each get an instance of their own and a setting
// on one leaves the other alone.
constexpr const char* kEq = "http://gareus.org/oss/lv2/fil4#mono";

juce::String fixture (const char* name)
{
    return fixturePath (name).getFullPathName();
}

// Asks the framework's LV2 format for the URI in this test process; an empty result means that no
// installed bundle provides it.
bool installed (const char* uri)
{
    juce::LV2PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, uri);
    return ! found.isEmpty();
}

// One render and the level change it must cause, in dB on Mid and on Side, against a render with
// no plug-in.
struct SetCase
{
    const char* what;
    juce::StringArray options, settings;
    Change expected;
    // In dB. Plain gains are held to 0.01; the EQ, whose band has to sit on the tone to cut it by
    // the full 12 dB, is allowed 0.02.
    double tolerance;
};
} // namespace

// Each case is measured against one shared render without a plug-in, so the fixture must pass
// audio unchanged at its defaults: a case that sets only Side expects 0.0 on Mid. Changes add up
// in dB: slot:1=-6 in Stereo lowers both, out_side=-6 lowers Side again, giving -6 and -12.
TEST (HostedParameters, HostedParametersChangeWhatIsHeard)
{
    const auto gain = fixture ("Fixture Gain");
    // The gain fixture's first parameter is its gain: slot 1, and in Dual mono slot 129
    // on Side, where the second bank starts.
    const SetCase cases[] = {
        { "Dual mono: Side's gain by its name", { "--plugin", gain, "--mode", "dual" }, { "--set", "Side: Gain=-12" }, { 0.0, -12.0 }, 0.01 },
        { "Dual mono: Mid's gain, the name in any case and U+2212 as the minus",
          { "--plugin", gain, "--mode", "dual" },
          { "--set", juce::String::fromUTF8 ("mid: gain=\xe2\x88\x92"
                                             "6 dB") },
          { -6.0, 0.0 },
          0.01 },
        { "Dual mono: Side's gain by its slot", { "--plugin", gain, "--mode", "dual" }, { "--set", "slot:129=-3" }, { 0.0, -3.0 }, 0.01 },
        { "Stereo: the bare name reaches the one instance", { "--plugin", gain }, { "--set", "Gain=+6" }, { 6.0, 6.0 }, 0.01 },
        { "Stereo: by slot, beside one of Korrin Varnel's own", { "--plugin", gain }, { "--set", "slot:1=-6", "--set", "out_side=-6" }, { -6.0, -12.0 }, 0.01 },
        { "an installed LV2 EQ cuts Side's 1320 Hz tone only",
          { "--plugin", kEq, "--mode", "dual" },
          { "--set", "Side: Frequency 3=1320", "--set", "Side: Gain 3=-12" },
          { 0.0, -12.0 },
          0.02 },
    };

    Folder folder;
    const auto unchanged = render ({}, folder);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);

        // A missing EQ fails the test instead of skipping it, and the loop goes on so that the
        // remaining cases still run.
        if (c.options.contains (kEq) && ! installed (kEq))
        {
            ADD_FAILURE() << "x42-plugins is not installed (see the README's set-up)";
            continue;
        }

        auto options = c.options;
        options.addArray (c.settings);
        const auto change = changeFrom (options, unchanged, folder);
        EXPECT_NEAR (change.mid, c.expected.mid, c.tolerance);
        EXPECT_NEAR (change.side, c.expected.side, c.tolerance);
    }
}

TEST (HostedParameters, ListParamsShowsTheHostedProxies)
{
    const auto run = runRender ({ "--plugin", fixture ("Fixture Gain"), "--mode", "dual", "--list-params" }, juce::ChildProcess::wantStdOut);
    ASSERT_EQ (run.exitCode, 0) << run.output;

    // Blank lines go first so that the index below counts printed rows: row 0 comes before the
    // parameters, and in_mid opens row 1.
    auto lines = juce::StringArray::fromLines (run.output);
    lines.removeEmptyStrings();

    // Korrin Varnel's own first, as without a hosted plug-in.
    EXPECT_TRUE (lines[1].startsWith ("in_mid")) << run.output;

    // Finds a row by its slot. The added space makes the match exact: without it, slot:1 would
    // also match slot:12 or slot:129. An absent slot gives an empty string, which fails the
    // contains checks and satisfies the isEmpty ones.
    auto rowOf = [&] (const juce::String& slot)
    {
        for (const auto& line : lines)
            if (line.startsWith (slot + " "))
                return line;

        return juce::String();
    };

    // The fixture's eleven parameters (its VST3 adds a bypass) on each side: slots 1 to 11
    // and 129 to 139.
    EXPECT_TRUE (rowOf ("slot:1").contains ("Mid: Gain")) << run.output;
    // The lower end of the gain's range, -60 dB to 12 dB.
    EXPECT_TRUE (rowOf ("slot:1").contains ("-60")) << run.output;
    EXPECT_TRUE (rowOf ("slot:129").contains ("Side: Gain")) << run.output;
    // Side's slots are Mid's plus 128, so the fourth parameter, slot 4 on Mid, is slot 132 here.
    EXPECT_TRUE (rowOf ("slot:132").contains ("Side: Mode")) << run.output;
    EXPECT_TRUE (rowOf ("slot:132").contains ("Clean, Warm, Hot")) << run.output;
    EXPECT_TRUE (rowOf ("slot:138").contains ("Side: Mix")) << run.output;
    EXPECT_TRUE (rowOf ("slot:139").contains ("Side: Bypass")) << run.output;
    // Slots 12 and 140 are the first ones past each side's eleven parameters.
    EXPECT_TRUE (rowOf ("slot:12").isEmpty()) << "an unmapped slot is not listed: " << run.output;
    EXPECT_TRUE (rowOf ("slot:140").isEmpty()) << run.output;

    const auto plain = runRender ({ "--list-params" }, juce::ChildProcess::wantStdOut);
    ASSERT_EQ (plain.exitCode, 0) << plain.output;
    EXPECT_FALSE (plain.output.contains ("slot:")) << plain.output;
}

TEST (HostedParameters, UnknownNamesAndRefusedTextsAreClearErrors)
{
    Folder inputs, outputs;
    writeWav (inputs.file ("stereo.wav"), makeStereoInput());
    const auto gain = fixture ("Fixture Gain");

    // The return type is spelled out because a braced list gives a lambda nothing to deduce one
    // from.
    auto dual = [&] (const juce::String& setting) -> juce::StringArray
    { return { "in/stereo.wav", "--plugin", gain, "--mode", "dual", "--set", setting, "-o", "out/out.wav" }; };

    // Names must match the mode: Dual mono needs the Mid or Side prefix, Stereo refuses it. Slots
    // fail in two ways: 257 and x are no slots at all, while 12 is within 1 to 256 but has nothing
    // mapped to it. Values fail in the hosted plug-in's terms: "loud" is no number, +40 is one but
    // lies above 12 dB. That error says Side: Gain although the setting used slot:129.
    const BadCase cases[] = {
        { "a name the hosted plug-in lacks", dual ("Side: Volume=3"), "unknown parameter \"Side: Volume\"" },
        { "the bare name in Dual mono", dual ("Gain=3"), "unknown parameter \"Gain\"" },
        { "a Dual mono name in Stereo",
          { "in/stereo.wav", "--plugin", gain, "--set", "Mid: Gain=3", "-o", "out/out.wav" },
          "unknown parameter \"Mid: Gain\"" },
        { "a hosted name without a hosted plug-in", { "in/stereo.wav", "--set", "Gain=3", "-o", "out/out.wav" }, "unknown parameter \"Gain\"" },
        { "a slot beyond the last", dual ("slot:257=0"), "varnel-render: slot:257 is not a slot (slot:1 to slot:256)" },
        { "a slot that is no number", dual ("slot:x=0"), "varnel-render: slot:x is not a slot (slot:1 to slot:256)" },
        { "a slot nothing is mapped to", dual ("slot:12=0"), "varnel-render: slot:12 has no hosted parameter (Fixture Gain's are on slot:1 to slot:11 and slot:129 to slot:139)" },
        { "a word for a number", dual ("Side: Gain=loud"), "Side: Gain: \"loud\" is not a value (-60.00 dB to 12.00 dB)" },
        { "a number beyond the range", dual ("slot:129=+40"), "Side: Gain: \"+40\" is out of range (-60.00 dB to 12.00 dB)" },
        { "a value the list lacks", dual ("Mid: Mode=Cold"), "Mid: Mode: \"Cold\" is not one of Clean, Warm, Hot" },
    };

    expectCleanFailures (cases, inputs, outputs);
}
