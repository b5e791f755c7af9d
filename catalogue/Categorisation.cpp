#include "Catalogue.h"
#include "CategoryTables.h"

#include <cstring>
#include <string>
#include <vector>

#include <tuple>

namespace varnel
{
namespace
{
using Rows = std::initializer_list<std::pair<Category, std::initializer_list<const char*>>>;

std::map<juce::String, Category> mapOf (Rows rows)
{
    std::map<juce::String, Category> map;

    for (const auto& [category, words] : rows)
        for (const auto* word : words)
            map[word] = category;

    return map;
}

/** Rows of (category, words, starts of words) into rules, keeping their order. */
std::vector<NameRule> rulesOf (std::initializer_list<std::tuple<Category, std::initializer_list<const char*>, std::initializer_list<const char*>>> rows)
{
    std::vector<NameRule> rules;

    for (const auto& [category, words, starts] : rows)
    {
        for (const auto* w : words)
            rules.push_back ({ w, category, NameMatch::words });

        for (const auto* s : starts)
            rules.push_back ({ s, category, NameMatch::wordStart });
    }

    return rules;
}

CategoryTables makeTables()
{
    CategoryTables t;

    t.kSubCategoryMap = mapOf ({
        { Category::eq, { "eq", "equalizer", "filter" } },
        { Category::dynamics, { "dynamics", "compressor", "limiter", "gate", "expander" } },
        { Category::pitchShift, { "pitch", "pitch shift" } },
        { Category::reverb, { "reverb" } },
        { Category::delay, { "delay", "echo" } },
        { Category::modulation, { "modulation", "chorus", "flanger", "phaser" } },
        { Category::harmonic, { "distortion", "harmonic", "saturation", "amp simulator" } },
        { Category::noiseReduction, { "restoration", "noise reduction" } },
        { Category::dither, { "dither" } },
        // Not "stereo": a VST3 sub category of that name says which channels a plug-in
        // takes, and nearly every stereo effect declares it.
        { Category::soundField, { "spatial", "surround", "imaging", "panner", "ambisonics" } },
        { Category::analysis, { "analyzer", "analyser", "analysis" } },
    });

    t.kFamilyHints = mapOf ({
        { Category::harmonic, { "simulator" } },
        { Category::utility, { "tools", "utility", "generator" } },
    });

    t.kDecisiveNameRules = rulesOf ({ { Category::dither, {}, { "dither" } } });

    // Whole words unless a rule's start is enough; "modulat", not "modul", so that a
    // module is not a modulator.
    t.kNameRules = rulesOf ({
        { Category::eq,
          { "eq", "geq", "peq", "nova", "pro q", "equivocate", "timbre", "feedback", "phono", "riaa", "notch" },
          { "equal", "filter", "lowpass", "highpass", "bandpass", "low pass", "high pass" } },
        { Category::dynamics,
          { "comp", "ds", "pro c", "pro l", "pro g", "pro mb", "pro ds", "punctuate", "elevate" },
          { "compress", "limit", "gate", "expand", "dynamic", "de ess", "deess", "transient", "leveler", "leveller", "maxim", "ducker" } },
        { Category::pitchShift,
          { "tune", "auto tune", "tone free", "melodyne" },
          { "pitch", "autotune", "formant", "stretch", "harmoniz", "harmonis", "octaver", "detune", "transpos" } },
        { Category::reverb,
          { "pro r", "en space" },
          { "reverb", "verb", "convol", "ambience" } },
        { Category::delay,
          { "timeless" },
          { "delay", "echo", "slapback", "grain", "granul" } },
        { Category::modulation,
          { "phaser", "phasers", "leslie", "ring mod" },
          { "chorus", "flang", "tremolo", "vibrato", "rotary", "modulat", "ringmod", "frequency shift", "phasing" } },
        { Category::harmonic,
          { "clip", "clipping", "clipper", "amp", "sat", "cab", "combo", "vinyl", "lofi", "lo fi", "fuzz", "enhancer", "theclip", "standardclip" },
          { "distort", "saturat", "drive", "overdrive", "tape", "tube", "valve", "exciter", "crush", "bitcrush", "preamp", "cabinet", "decimat", "waveshap", "wave shap", "wavefold" } },
        { Category::noiseReduction,
          { "clean", "clear", "wind", "hum", "hiss", "noise gate", "de noise" },
          { "denois", "noise reduc", "noise remov", "noise suppress", "isolation", "breath", "repair", "restor", "declick", "declip", "decrackle", "dehum", "dehiss", "dereverb" } },
        { Category::soundField,
          { "pan", "3d", "width", "atmos", "ambi", "splay", "l isa", "thepan", "soundscape", "mono to stereo", "haas", "hrtf", "auto pan" },
          { "upmix", "panner", "binaural", "spatial", "imager", "widen", "surround", "ambisonic", "ambeo", "dearvr", "holo", "autopan", "stereoiz", "stereois" } },
        { Category::analysis,
          { "scope", "vu", "ppm", "lufs", "rta", "fft" },
          { "meter", "analy", "oscilloscope", "goniomet", "spectrum", "spectrogram", "sonogram", "tuner", "histogram" } },
        { Category::utility,
          { "gain", "trim", "utility", "matrix", "x over", "x fade", "polarity", "test tone", "routing" },
          { "crossover", "crossfade", "router", "mixer", "invert", "generator", "oscillator", "utilities" } },
    });

    return t;
}

/** Whether a space goes between two letters or digits of a joined name:
    "ZamComp", "EQ2", "GEQ31", "MultiEQTilt". */
bool joinsTwoWords (juce::juce_wchar before, juce::juce_wchar c, juce::juce_wchar after)
{
    using CF = juce::CharacterFunctions;
    const auto isUpper = [] (juce::juce_wchar x)
    { return CF::isUpperCase (x) && CF::isLetter (x); };

    return (CF::isLowerCase (before) && isUpper (c)) || (CF::isLetter (before) && CF::isDigit (c)) || (CF::isDigit (before) && CF::isLetter (c)) || (isUpper (before) && isUpper (c) && CF::isLowerCase (after));
}

/** The name's words in lower case, one space apart with one at each end, so that
    " eq " finds a whole word and " comp" the start of one. Anything but letters and
    digits parts words; with `splitJoined`, so do changes of case and digits inside. */
juce::String wordsOf (const juce::String& name, bool splitJoined)
{
    juce::String words (" ");
    words.preallocateBytes ((size_t) name.getNumBytesAsUTF8() * 2 + 2);
    juce::juce_wchar before = 0;

    for (auto p = name.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        const auto after = *p;

        if (! juce::CharacterFunctions::isLetterOrDigit (c))
        {
            if (! words.endsWithChar (' '))
                words << ' ';
        }
        else
        {
            if (splitJoined && juce::CharacterFunctions::isLetterOrDigit (before) && joinsTwoWords (before, c, after) && ! words.endsWithChar (' '))
                words << ' ';

            words << juce::CharacterFunctions::toLowerCase (c);
        }

        before = c;
    }

    return words.endsWithChar (' ') ? words : words + " ";
}

/** The words with every whole-word run of the piece's words cut out. */
juce::String without (const juce::String& words, const juce::String& pieceWords)
{
    return pieceWords.trim().isEmpty() ? words : words.replace (pieceWords, " ");
}

/** The name as rules see it, twice: split at separators only, and also inside joined
    words. The maker's name and "FabFilter" are cut out of both as whole words, so that
    neither "Filter Labs Chorus" nor "FabFilter Pro-R" matches "filter". */
struct PreparedName
{
    PreparedName (const juce::String& name, const juce::String& manufacturer)
    {
        for (const auto splitJoined : { false, true })
        {
            auto text = without (wordsOf (name, splitJoined), wordsOf (manufacturer, splitJoined));
            forms.push_back (without (text, wordsOf ("FabFilter", splitJoined)).toStdString());
        }
    }

    // UTF-8 bytes: a search of them finds what a search of the characters finds, and a
    // catalogue build asks every name about every rule.
    bool matches (const NameRule& rule) const
    {
        const auto words = rule.words.toRawUTF8();
        const auto length = std::strlen (words);
        const auto whole = rule.match == NameMatch::words;

        for (const auto& form : forms)
            for (auto at = form.find (words, 1, length); at != std::string::npos; at = form.find (words, at + 1, length))
                if (form[at - 1] == ' ' && (! whole || (at + length < form.size() && form[at + length] == ' ')))
                    return true;

        return false;
    }

    std::vector<std::string> forms;
};

std::set<Category> matchingRules (const PreparedName& name, const std::vector<NameRule>& rules)
{
    std::set<Category> result;

    for (const auto& rule : rules)
        if (name.matches (rule))
            result.insert (rule.category);

    return result;
}

std::set<Category> fromHints (const juce::StringArray& hints, const std::map<juce::String, Category>& map)
{
    std::set<Category> result;

    for (const auto& hint : hints)
    {
        for (const auto& piece : juce::StringArray::fromTokens (hint, "|", ""))
        {
            const auto found = map.find (piece.trim().toLowerCase());

            if (found != map.end())
                result.insert (found->second);
        }
    }

    return result;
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
    const PreparedName prepared (name, manufacturer);

    if (auto decided = matchingRules (prepared, tables.kDecisiveNameRules); ! decided.empty())
        return decided;

    if (auto declared = fromHints (hints, tables.kSubCategoryMap); ! declared.empty())
        return declared;

    // "De-noise", "de-click", "de-reverb": a restoration tool whatever else the name says.
    auto text = name.toLowerCase();

    if (manufacturer.isNotEmpty())
        text = text.replace (manufacturer.toLowerCase(), " ");

    if (startsAWord (text, "de-") && ! text.contains ("de-ess"))
        return { Category::noiseReduction };

    auto result = matchingRules (prepared, tables.kNameRules);

    if (result.empty())
        result = fromHints (hints, tables.kFamilyHints);

    if (result.empty())
        result.insert (Category::other);

    return result;
}
} // namespace varnel
