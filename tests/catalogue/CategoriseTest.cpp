#include "catalogue/Catalogue.h"
#include "catalogue/CategoryTables.h"

#include <gtest/gtest.h>

namespace
{
using varnel::Catalogue;

enum Category
{
    Eq,
    Dynamics,
    PitchShift,
    Reverb,
    Delay,
    Modulation,
    Harmonic,
    NoiseReduction,
    Dither,
    SoundField,
    Other
};

TEST (Categorise, FilesByHintsThenNameRules)
{
    struct Case
    {
        const char* name;
        const char* maker;
        juce::StringArray hints;
        std::set<int> expected;
    };

    const Case cases[] = {
        // declared hints win over the name
        { "Tape Delay", "", { "Fx|Reverb" }, { Reverb } },
        { "Slap Echo", "", { "Fx|Tools", "Analyzer" }, { Delay } },
        { "Strip", "", { "Fx|EQ", "Fx|Dynamics" }, { Eq, Dynamics } },
        { "Space", "", { "Fx|Delay|Reverb" }, { Delay, Reverb } },
        { "De-Noise", "", { "Fx|EQ" }, { Eq } },
        { "Thing", "", { " Pitch Shift ", "AMP SIMULATOR" }, { PitchShift, Harmonic } },
        { "Thing", "", { "Fx||Noise Reduction|" }, { NoiseReduction } },
        { "Thing", "", { "Fx|Surround|Dither" }, { Dither, SoundField } },
        { "Thing", "", { "Fx|Pitch Shifter" }, { Other } },
        // the de- rule stops every later rule
        { "Vocal De-Noise", "", {}, { NoiseReduction } },
        { "De-Click", "", {}, { NoiseReduction } },
        { "Room De-Reverb", "", {}, { NoiseReduction } },
        { "Sibilance De-Esser", "", {}, { Dynamics } },
        // only where "de-" begins a word
        { "Side-Chain Compressor", "", {}, { Dynamics } },
        { "Wide-Stereo Imager", "", {}, { SoundField } },
        { "Mode-Switch Delay", "", {}, { Delay } },
        { "Fade-In Gate", "", {}, { Dynamics } },
        { "Tape(de-hum)", "", {}, { NoiseReduction } },
        // the maker and "fabfilter" are cut out before matching
        { "Filter Labs Chorus", "Filter Labs", {}, { Modulation } },
        { "FabFilter Pro-C 2", "", {}, { Dynamics } },
        { "FabFilter Pro-R", "FabFilter", {}, { Reverb } },
        { "Acme Verb", "", {}, { Reverb } },
        { "ACME Tape", "acme", {}, { Harmonic } },
        // trimming after the maker is cut out lets the "eq" ending match
        { "MasterEQ Acme", "Acme", {}, { Eq } },
        // the "eq" ending, the word, and both
        { "SuperEQ", "", {}, { Eq } },
        { "Bass EQ", "", {}, { Eq } },
        { "EQ Bass", "", {}, { Eq } },
        { "Tube Delay", "", {}, { Harmonic, Delay } },
        { "Noise Gate", "", {}, { Dynamics, NoiseReduction } },
        { "Channel Strip", "", {}, { Other } },
        { "Bus Comp", "", {}, { Dynamics } },
        { "Compadre", "", {}, { Other } },
        { "Supernova", "", {}, { Other } },
        { "Nova", "", {}, { Eq } },
        { "DS-1 Tool", "", {}, { Dynamics } },
        // word separators are "-_.()" and spaces
        { "Hum_Remover", "", {}, { NoiseReduction } },
        { "Soft(Clip)", "", {}, { Harmonic } },
        { "X.Width", "", {}, { SoundField } },
        { "Pan-3D", "", {}, { SoundField } },
        { "Ampere", "", {}, { Other } },
        { "Guitar Amp", "", {}, { Harmonic } },
        { "L-ISA Studio", "", {}, { SoundField } },
        { "Tone Free", "", {}, { PitchShift } },
        { "Dither Pro", "", {}, { Dither } },
        { "Tremolo Drive", "", {}, { Modulation, Harmonic } },
        { "Feedback Destroyer", "", {}, { Eq } },
    };

    for (const auto& c : cases)
        EXPECT_EQ (Catalogue::categorise (c.name, c.maker, c.hints), c.expected)
            << c.name << " by '" << c.maker << "' with " << c.hints.joinIntoString (", ");
}

TEST (Categorise, TablesHoldEveryEntryInCategoryOrder)
{
    const auto& tables = varnel::CategoryTables::get();
    EXPECT_EQ (tables.kSubCategoryMap.size(), 30u);
    ASSERT_EQ (tables.kNameKeywords.size(), 75u);
    EXPECT_EQ (tables.kNameWords.size(), 15u);

    std::array<int, Catalogue::kNumCategories> perCategory {};

    for (size_t i = 0; i < tables.kNameKeywords.size(); ++i)
    {
        ++perCategory[(size_t) tables.kNameKeywords[i].second];

        if (i > 0)
        {
            EXPECT_LE (tables.kNameKeywords[i - 1].second, tables.kNameKeywords[i].second);
        }
    }

    EXPECT_EQ (perCategory, (std::array<int, 11> { 6, 17, 6, 3, 3, 7, 9, 6, 1, 17, 0 }));
    EXPECT_EQ (tables.kNameKeywords.front().first, "pro-q");
    EXPECT_EQ (tables.kNameKeywords.back().first, "thepan");

    for (const auto& [key, category] : tables.kSubCategoryMap)
        EXPECT_NE (category, Other) << key;
}
} // namespace
