/*
 * Runs Catalogue::categorise over a table of plug-in names, makers and declared hints and compares
 * each result with an exact set of categories. A second test checks the lookup tables themselves:
 * their sizes, the order of the name keywords, how many keywords each category has, and that no
 * sub-category leads to "other". An entry added to or removed from those tables therefore needs
 * the numbers here changed with it.
 */
#include "catalogue/Catalogue.h"
#include "catalogue/CategoryTables.h"

#include <gtest/gtest.h>

namespace
{
using varnel::Catalogue;

using varnel::Category;

TEST (Categorise, FilesByHintsThenNameRules)
{
    struct Case
    {
        const char* name;
        const char* maker;
        juce::StringArray hints;
        // Compared as a whole set, so a category too many fails just like one too few, while order
        // does not matter.
        std::set<Category> expected;
    };

    // Hints are split at "|", trimmed and matched without regard to case, but only as whole parts:
    // " Pitch Shift " counts, "Pitch Shifter" does not. When no part of any hint is known the name
    // decides, so "Slap Echo" with "Fx|Tools" and "Analyzer" still becomes a delay.
    const Case cases[] = {
        // declared hints win over the name
        { "Tape Delay", "", { "Fx|Reverb" }, { Category::reverb } },
        { "Slap Echo", "", { "Fx|Tools", "Analyzer" }, { Category::delay } },
        { "Strip", "", { "Fx|EQ", "Fx|Dynamics" }, { Category::eq, Category::dynamics } },
        { "Space", "", { "Fx|Delay|Reverb" }, { Category::delay, Category::reverb } },
        { "De-Noise", "", { "Fx|EQ" }, { Category::eq } },
        { "Thing", "", { " Pitch Shift ", "AMP SIMULATOR" }, { Category::pitchShift, Category::harmonic } },
        { "Thing", "", { "Fx||Noise Reduction|" }, { Category::noiseReduction } },
        { "Thing", "", { "Fx|Surround|Dither" }, { Category::dither, Category::soundField } },
        { "Thing", "", { "Fx|Pitch Shifter" }, { Category::other } },
        // the de- rule stops every later rule
        { "Vocal De-Noise", "", {}, { Category::noiseReduction } },
        { "De-Click", "", {}, { Category::noiseReduction } },
        { "Room De-Reverb", "", {}, { Category::noiseReduction } },
        { "Sibilance De-Esser", "", {}, { Category::dynamics } },
        // only where "de-" begins a word
        { "Side-Chain Compressor", "", {}, { Category::dynamics } },
        { "Wide-Stereo Imager", "", {}, { Category::soundField } },
        { "Mode-Switch Delay", "", {}, { Category::delay } },
        { "Fade-In Gate", "", {}, { Category::dynamics } },
        { "Tape(de-hum)", "", {}, { Category::noiseReduction } },
        // the maker and "fabfilter" are cut out before matching
        { "Filter Labs Chorus", "Filter Labs", {}, { Category::modulation } },
        { "FabFilter Pro-C 2", "", {}, { Category::dynamics } },
        { "FabFilter Pro-R", "FabFilter", {}, { Category::reverb } },
        { "Acme Verb", "", {}, { Category::reverb } },
        { "ACME Tape", "acme", {}, { Category::harmonic } },
        // trimming after the maker is cut out lets the "eq" ending match
        { "MasterEQ Acme", "Acme", {}, { Category::eq } },
        // the "eq" ending, the word, and both
        { "SuperEQ", "", {}, { Category::eq } },
        { "Bass EQ", "", {}, { Category::eq } },
        { "EQ Bass", "", {}, { Category::eq } },
        { "Tube Delay", "", {}, { Category::harmonic, Category::delay } },
        { "Noise Gate", "", {}, { Category::dynamics, Category::noiseReduction } },
        { "Channel Strip", "", {}, { Category::other } },
        { "Bus Comp", "", {}, { Category::dynamics } },
        { "Compadre", "", {}, { Category::other } },
        { "Supernova", "", {}, { Category::other } },
        { "Nova", "", {}, { Category::eq } },
        { "DS-1 Tool", "", {}, { Category::dynamics } },
        // word separators are "-_.()" and spaces
        { "Hum_Remover", "", {}, { Category::noiseReduction } },
        { "Soft(Clip)", "", {}, { Category::harmonic } },
        { "X.Width", "", {}, { Category::soundField } },
        { "Pan-3D", "", {}, { Category::soundField } },
        { "Ampere", "", {}, { Category::other } },
        { "Guitar Amp", "", {}, { Category::harmonic } },
        { "L-ISA Studio", "", {}, { Category::soundField } },
        { "Tone Free", "", {}, { Category::pitchShift } },
        { "Dither Pro", "", {}, { Category::dither } },
        { "Tremolo Drive", "", {}, { Category::modulation, Category::harmonic } },
        { "Feedback Destroyer", "", {}, { Category::eq } },
    };

    for (const auto& c : cases)
        EXPECT_EQ (Catalogue::categorise (c.name, c.maker, c.hints), c.expected)
            << c.name << " by '" << c.maker << "' with " << c.hints.joinIntoString (", ");
}

TEST (Categorise, TablesHoldEveryEntryInCategoryOrder)
{
    const auto& tables = varnel::CategoryTables::get();
    EXPECT_EQ (tables.kSubCategoryMap.size(), 30u);
    // Asserted rather than expected, because front() and back() below need a table that is not
    // empty.
    ASSERT_EQ (tables.kNameKeywords.size(), 75u);
    EXPECT_EQ (tables.kNameWords.size(), 15u);

    std::array<int, Catalogue::kNumCategories> perCategory {};

    for (size_t i = 0; i < tables.kNameKeywords.size(); ++i)
    {
        ++perCategory[(size_t) tables.kNameKeywords[i].second];

        // The first entry has no predecessor, and i - 1 would wrap around at zero. Equal
        // neighbours are fine: the entries of one category stand together.
        if (i > 0)
        {
            EXPECT_LE (tables.kNameKeywords[i - 1].second, tables.kNameKeywords[i].second);
        }
    }

    // Indexed by the category's enum value. The counts add up to the 75 keywords asserted above,
    // and the last slot is 0 because no keyword leads to that category. The array types must match
    // for this to compile, so a new category also means a new length here.
    EXPECT_EQ (perCategory, (std::array<int, 11> { 6, 17, 6, 3, 3, 7, 9, 6, 1, 17, 0 }));
    EXPECT_EQ (tables.kNameKeywords.front().first, "pro-q");
    EXPECT_EQ (tables.kNameKeywords.back().first, "thepan");

    // "Other" is the answer when nothing matches, so no known sub-category may give it.
    for (const auto& [key, category] : tables.kSubCategoryMap)
        EXPECT_NE (category, Category::other) << key;
}
} // namespace
