/*
 * Decides which categories a plug-in belongs to, using word tables built once on first use. Hints
 * are looked up first, and a single recognised one settles the matter. Otherwise the name,
 * lower-cased and stripped of its maker, is tested against substrings, then whole words, then an
 * "eq" ending. Matches add up, so a plug-in can have several categories.
 */
#include "Catalogue.h"
#include "CategoryTables.h"

namespace varnel
{
namespace
{
using Pairs = std::vector<std::pair<juce::String, Category>>;

/** Expands rows of (category, words) into (word, category) pairs, keeping their order. */
Pairs expand (std::initializer_list<std::pair<Category, std::initializer_list<const char*>>> rows)
{
    Pairs pairs;

    for (const auto& [category, words] : rows)
        for (const auto* word : words)
            pairs.emplace_back (word, category);

    return pairs;
}

CategoryTables makeTables()
{
    CategoryTables t;

    for (const auto& [key, category] : expand ({
             { Category::eq, { "eq", "equalizer", "filter" } },
             { Category::dynamics, { "dynamics", "compressor", "limiter", "gate", "expander" } },
             { Category::pitchShift, { "pitch", "pitch shift" } },
             { Category::reverb, { "reverb" } },
             { Category::delay, { "delay", "echo" } },
             { Category::modulation, { "modulation", "chorus", "flanger", "phaser" } },
             { Category::harmonic, { "distortion", "harmonic", "saturation", "amp simulator" } },
             { Category::noiseReduction, { "restoration", "noise reduction" } },
             { Category::dither, { "dither" } },
             { Category::soundField, { "spatial", "surround", "imaging", "stereo", "panner", "ambisonics" } },
         }))
        t.kSubCategoryMap[key] = category;

    // Matched anywhere in the name, so stems cover several forms: "satur" finds both "saturator"
    // and "saturation". Entries must be lower case, as the name is lower-cased before the test.
    t.kNameKeywords = expand ({
        { Category::eq, { "pro-q", "equal", "filter", "equivocate", "timbre", "feedback" } },
        { Category::dynamics, { "compress", "limit", "gate", "expand", "dynamic", "de-ess", "deess", "transient", "leveler", "maxim", "pro-c", "pro-l", "pro-g", "pro-mb", "pro-ds", "punctuate", "elevate" } },
        { Category::pitchShift, { "pitch", "tune", "formant", "tone free", "stretch", "melodyne" } },
        { Category::reverb, { "verb", "pro-r", "en-space" } },
        { Category::delay, { "delay", "echo", "timeless" } },
        { Category::modulation, { "chorus", "flang", "phaser", "tremolo", "vibrato", "rotary", "modul" } },
        { Category::harmonic, { "distort", "satur", "drive", "tape", "tube", "exciter", "crush", "theclip", "standardclip" } },
        { Category::noiseReduction, { "noise", "denois", "isolation", "breath", "repair", "restor" } },
        { Category::dither, { "dither" } },
        { Category::soundField, { "upmix", "panner", "binaural", "atmos", "spatial", "imager", "widen", "mono to stereo", "surround", "ambi", "ambeo", "dearvr", "holo", "splay", "l-isa", "soundscape", "thepan" } },
    });

    // Matched only as whole words, being too short to search for inside others: "amp" also lies in
    // "sample", and "pan" in "expander".
    t.kNameWords = expand ({
        { Category::eq, { "eq", "nova" } },
        { Category::dynamics, { "comp", "ds" } },
        { Category::harmonic, { "clip", "clipping", "clipper", "amp" } },
        { Category::noiseReduction, { "clean", "clear", "wind", "hum" } },
        { Category::soundField, { "pan", "3d", "width" } },
    });

    return t;
}

/** Whether the piece appears where a word begins ("de-click", not "side-chain"). */
bool startsAWord (const juce::String& text, const juce::String& piece)
{
    // A hit inside a word does not end the search: in "side-chain de-click" the "de-" at 2 follows
    // a letter, but the one at 11 follows a space and counts.
    for (auto at = text.indexOf (piece); at >= 0; at = text.indexOf (at + 1, piece))
        if (at == 0 || ! juce::CharacterFunctions::isLetterOrDigit (text[at - 1]))
            return true;

    return false;
}
} // namespace

const CategoryTables& CategoryTables::get()
{
    static const CategoryTables tables = makeTables();
    return tables;
}

std::set<Category> Catalogue::categorise (const juce::String& name,
                                          const juce::String& manufacturer,
                                          const juce::StringArray& hints)
{
    const auto& tables = CategoryTables::get();
    std::set<Category> result;

    for (const auto& hint : hints)
    {
        // One hint can carry several categories: "Fx|Reverb|Stereo" gives Reverb and Sound Field,
        // and the unknown "Fx" is ignored. A piece must equal a table key in full.
        for (const auto& piece : juce::StringArray::fromTokens (hint, "|", ""))
        {
            const auto found = tables.kSubCategoryMap.find (piece.trim().toLowerCase());

            if (found != tables.kSubCategoryMap.end())
                result.insert (found->second);
        }
    }

    // Hints that were all unknown leave the result empty, and the name decides.
    if (! result.empty())
        return result;

    auto text = name.toLowerCase();

    // Keeps a maker's name from matching keywords: "Some Tape Echo" by "Some Tape" becomes "echo",
    // which is Delay only. The space put in its place stops the words on either side from running
    // together.
    if (manufacturer.isNotEmpty())
        text = text.replace (manufacturer.toLowerCase(), " ").trim();

    // A maker's name inside the product name must not match "filter".
    text = text.replace ("fabfilter", " ").trim();

    // Returns at once, so other words in such a name add nothing. Names with "de-ess" go on to the
    // keywords, which file them under Dynamics.
    if (startsAWord (text, "de-") && ! text.contains ("de-ess"))
        return { Category::noiseReduction };

    for (const auto& [keyword, category] : tables.kNameKeywords)
        if (text.contains (keyword))
            result.insert (category);

    // Each of the five punctuation marks becomes a space, so "pan-3d" splits into "pan" and "3d".
    const auto words = juce::StringArray::fromTokens (text.replaceCharacters ("-_.()", "     "), " ", "");

    for (const auto& [word, category] : tables.kNameWords)
        if (words.contains (word))
            result.insert (category);

    // Catches "eq" joined to the end of a word, as in "supereq", which the whole-word test misses.
    if (text.endsWith ("eq"))
        result.insert (Category::eq);

    if (result.empty())
        result.insert (Category::other);

    return result;
}
} // namespace varnel
