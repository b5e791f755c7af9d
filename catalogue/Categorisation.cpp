#include "Catalogue.h"
#include "CategoryTables.h"

namespace varnel
{
namespace
{
using Pairs = std::vector<std::pair<juce::String, int>>;

/** Expands rows of (category, words) into (word, category) pairs, keeping their order. */
Pairs expand (std::initializer_list<std::pair<int, std::initializer_list<const char*>>> rows)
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
             { 0, { "eq", "equalizer", "filter" } },
             { 1, { "dynamics", "compressor", "limiter", "gate", "expander" } },
             { 2, { "pitch", "pitch shift" } },
             { 3, { "reverb" } },
             { 4, { "delay", "echo" } },
             { 5, { "modulation", "chorus", "flanger", "phaser" } },
             { 6, { "distortion", "harmonic", "saturation", "amp simulator" } },
             { 7, { "restoration", "noise reduction" } },
             { 8, { "dither" } },
             { 9, { "spatial", "surround", "imaging", "stereo", "panner", "ambisonics" } },
         }))
        t.kSubCategoryMap[key] = category;

    t.kNameKeywords = expand ({
        { 0, { "pro-q", "equal", "filter", "equivocate", "timbre", "feedback" } },
        { 1, { "compress", "limit", "gate", "expand", "dynamic", "de-ess", "deess", "transient", "leveler", "maxim", "pro-c", "pro-l", "pro-g", "pro-mb", "pro-ds", "punctuate", "elevate" } },
        { 2, { "pitch", "tune", "formant", "tone free", "stretch", "melodyne" } },
        { 3, { "verb", "pro-r", "en-space" } },
        { 4, { "delay", "echo", "timeless" } },
        { 5, { "chorus", "flang", "phaser", "tremolo", "vibrato", "rotary", "modul" } },
        { 6, { "distort", "satur", "drive", "tape", "tube", "exciter", "crush", "theclip", "standardclip" } },
        { 7, { "noise", "denois", "isolation", "breath", "repair", "restor" } },
        { 8, { "dither" } },
        { 9, { "upmix", "panner", "binaural", "atmos", "spatial", "imager", "widen", "mono to stereo", "surround", "ambi", "ambeo", "dearvr", "holo", "splay", "l-isa", "soundscape", "thepan" } },
    });

    t.kNameWords = expand ({
        { 0, { "eq", "nova" } },
        { 1, { "comp", "ds" } },
        { 6, { "clip", "clipping", "clipper", "amp" } },
        { 7, { "clean", "clear", "wind", "hum" } },
        { 9, { "pan", "3d", "width" } },
    });

    return t;
}

/** Whether the piece appears where a word begins ("de-click", not "side-chain"). */
bool startsAWord (const juce::String& text, const juce::String& piece)
{
    for (auto at = text.indexOf (piece); at >= 0; at = text.indexOf (at + 1, piece))
        if (at == 0 || ! juce::CharacterFunctions::isLetterOrDigit (text[at - 1]))
            return true;

    return false;
}

constexpr int kNoiseReduction = 7;
constexpr int kEq = 0;
} // namespace

const CategoryTables& CategoryTables::get()
{
    static const CategoryTables tables = makeTables();
    return tables;
}

std::set<int> Catalogue::categorise (const juce::String& name,
                                     const juce::String& manufacturer,
                                     const juce::StringArray& hints)
{
    const auto& tables = CategoryTables::get();
    std::set<int> result;

    for (const auto& hint : hints)
    {
        for (const auto& piece : juce::StringArray::fromTokens (hint, "|", ""))
        {
            const auto found = tables.kSubCategoryMap.find (piece.trim().toLowerCase());

            if (found != tables.kSubCategoryMap.end())
                result.insert (found->second);
        }
    }

    if (! result.empty())
        return result;

    auto text = name.toLowerCase();

    if (manufacturer.isNotEmpty())
        text = text.replace (manufacturer.toLowerCase(), " ").trim();

    // A maker's name inside the product name must not match "filter".
    text = text.replace ("fabfilter", " ").trim();

    if (startsAWord (text, "de-") && ! text.contains ("de-ess"))
        return { kNoiseReduction };

    for (const auto& [keyword, category] : tables.kNameKeywords)
        if (text.contains (keyword))
            result.insert (category);

    const auto words = juce::StringArray::fromTokens (text.replaceCharacters ("-_.()", "     "), " ", "");

    for (const auto& [word, category] : tables.kNameWords)
        if (words.contains (word))
            result.insert (category);

    if (text.endsWith ("eq"))
        result.insert (kEq);

    if (result.empty())
        result.insert (kOtherCategory);

    return result;
}
} // namespace varnel
