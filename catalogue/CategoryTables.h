#pragma once

#include "Catalogue.h"

#include <juce_core/juce_core.h>

#include <map>
#include <vector>

namespace varnel
{
/** How a name rule's words must stand in a name. */
enum class NameMatch
{
    /** As whole words: "eq" in "Bass EQ", not in "Sequencer". */
    words,
    /** At the start of a word: "compress" in "Compressor", not in "Decompress". */
    wordStart
};

/** Words looked for in a plug-in's name, lower case and one space apart ("pro q" stands
    for "Pro-Q"). */
struct NameRule
{
    juce::String words;
    Category category;
    NameMatch match;
};

/** The lookup tables behind categorisation, built once on first use. */
struct CategoryTables
{
    /** Lower-case hint word to category, matched exactly: hints that say what a plug-in
        does. */
    std::map<juce::String, Category> kSubCategoryMap;
    /** Lower-case hint words that name only a family ("Tools", an LV2 simulator): used
        when neither a hint above nor the name says more. */
    std::map<juce::String, Category> kFamilyHints;
    /** Rules whose match decides alone, before any hint: makers declare whatever class
        is nearest for these (a ditherer's says distortion). */
    std::vector<NameRule> kDecisiveNameRules;
    /** Rules for names, in category order; every match adds its category. */
    std::vector<NameRule> kNameRules;

    static const CategoryTables& get();
};
} // namespace varnel
