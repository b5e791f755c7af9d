#pragma once

#include "Catalogue.h"

#include <juce_core/juce_core.h>

#include <map>
#include <utility>
#include <vector>

namespace varnel
{
/** The lookup tables behind categorisation, built once on first use. */
struct CategoryTables
{
    /** Lower-case hint word to category, matched exactly. */
    std::map<juce::String, Category> kSubCategoryMap;
    /** Substrings of the prepared name, in matching order. */
    std::vector<std::pair<juce::String, Category>> kNameKeywords;
    /** Whole words of the prepared name, in matching order. */
    std::vector<std::pair<juce::String, Category>> kNameWords;

    static const CategoryTables& get();
};
} // namespace varnel
