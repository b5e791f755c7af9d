/*
 * Feeds tables of plug-in names, makers and hints to Catalogue::categorise and compares the whole
 * set of categories that comes back. LV2 classes take one step more: their short names become full
 * class URIs, lv2Classes::hintsForTypes turns those into hints, and the hints go to categorise
 * with the name. A last test looks at the rule and hint tables themselves, since the matching
 * relies on how their text is written and ordered. The tests share no state and can run in any
 * order.
 */
#include "catalogue/Catalogue.h"
#include "catalogue/CategoryTables.h"
#include "catalogue/Lv2Classes.h"

#include <gtest/gtest.h>

namespace
{
using varnel::Catalogue;

using varnel::Category;

// Shows the order of decision: a recognised hint settles the categories and the name is not
// consulted, while hints that are not recognised leave the choice to the name. "Tape Delay" hinted
// "Fx|Reverb" is therefore only reverb, but "Slap Echo" with "Fx|Tools" and "Mastering" becomes
// delay through its name. When neither says anything, the result is the single category other.
TEST (Categorise, FilesByHintsThenNameRules)
{
    struct Case
    {
        const char* name;
        const char* maker;
        // One string may hold several parts divided by "|", and several strings may be given;
        // their categories are merged. "Fx|Delay|Reverb" gives delay and reverb, just as "Fx|EQ"
        // with "Fx|Dynamics" gives eq and dynamics.
        juce::StringArray hints;
        // A set, so the order in which a case lists its categories does not matter, but an extra
        // category fails as surely as a missing one.
        std::set<Category> expected;
    };

    // Hint parts are matched whole, ignoring case and outer spaces: " Pitch Shift " is recognised,
    // "Fx|Pitch Shifter" is not, and the empty parts in "Fx||Noise Reduction|" do no harm. Name
    // rules may add up instead of stopping at the first match, so "Tube Delay" is harmonic and
    // delay. The exception is a word beginning with "de-": "Room De-Reverb" is noise reduction
    // only, without reverb.
    const Case cases[] = {
        // declared hints win over the name
        { "Tape Delay", "", { "Fx|Reverb" }, { Category::reverb } },
        { "Slap Echo", "", { "Fx|Tools", "Mastering" }, { Category::delay } },
        { "Slap Echo", "", { "Fx|Analyzer" }, { Category::analysis } },
        { "Strip", "", { "Fx|EQ", "Fx|Dynamics" }, { Category::eq, Category::dynamics } },
        { "Space", "", { "Fx|Delay|Reverb" }, { Category::delay, Category::reverb } },
        { "De-Noise", "", { "Fx|EQ" }, { Category::eq } },
        { "Thing", "", { " Pitch Shift ", "AMP SIMULATOR" }, { Category::pitchShift, Category::harmonic } },
        { "Thing", "", { "Fx||Noise Reduction|" }, { Category::noiseReduction } },
        { "Thing", "", { "Fx|Surround|Dither" }, { Category::dither, Category::soundField } },
        { "Thing", "", { "Fx|Pitch Shifter" }, { Category::other } },
        // a VST3 "Stereo" or "Mono" names the channels, not a stereo effect
        { "ZamCompX2", "Damien Zammit", { "Fx|Dynamics|Stereo" }, { Category::dynamics } },
        { "Thing", "", { "Fx|Stereo" }, { Category::other } },
        { "Thing", "", { "Fx|Mono" }, { Category::other } },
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

    // EXPECT rather than ASSERT lets the loop go on after a mismatch, so one run shows the full
    // effect of a changed rule. The message carries the case's inputs, as the table rows have no
    // labels of their own.
    for (const auto& c : cases)
        EXPECT_EQ (Catalogue::categorise (c.name, c.maker, c.hints), c.expected)
            << c.name << " by '" << c.maker << "' with " << c.hints.joinIntoString (", ");
}

/** Real plug-ins as discovery meets them: an LV2 plug-in with the classes its metadata
    declares (the core classes by their short names), a VST3 bundle without
    moduleinfo.json by its bundle's name alone. */
TEST (Categorise, RealPluginsLandWhereTheirNamesAndClassesSay)
{
    struct Case
    {
        const char* name;
        const char* maker;
        // Short names only; the loop below adds the namespace. The order of the classes is meant
        // not to matter, and the rows list the general class Plugin sometimes first and sometimes
        // last.
        juce::StringArray lv2Classes; // empty: a VST3 bundle's name, no hints
        std::set<Category> expected;
    };

    // Classes and names weigh against each other here. "Hard Limiter" declares a distortion and a
    // limiter class and is filed under both, yet "Tape Delay Simulation" declares a simulator and
    // a delay class and is filed under delay alone. A utility class gives way to a telling name,
    // so "Mega Delay Line" is delay, while "Phaserotate" stays utility because "phaser" is not a
    // word of its own there. Plugin alone says nothing: "Invada Input Module" ends as other.
    const Case cases[] = {
        // generators, meters, tuners and displays are not the effects their words suggest
        { "LSP Noise Generator x1", "LSP LV2", { "UtilityPlugin", "Plugin" }, { Category::utility } },
        { "Noise Generator", "", {}, { Category::utility } },
        { "1/3 Octave Spectrum Display Stereo", "Robin Gareus", { "Plugin", "AnalyserPlugin" }, { Category::analysis } },
        { "1/3 Octave Spectrum Display", "", {}, { Category::analysis } },
        { "GxTuner", "Guitarix team", { "Plugin" }, { Category::analysis } },
        { "x42 Instrument Tuner", "Robin Gareus", { "Plugin", "AnalyserPlugin" }, { Category::analysis } },
        { "Invada Input Module", "Invada", { "Plugin" }, { Category::other } },
        { "EBU R128 Meter", "Robin Gareus", { "Plugin", "AnalyserPlugin" }, { Category::analysis } },
        { "Surround Level 5", "Robin Gareus", { "Plugin", "AnalyserPlugin" }, { Category::analysis } },
        { "Level Meter", "", {}, { Category::analysis } },
        { "LSP Oscilloscope x2", "LSP LV2", { "UtilityPlugin", "Plugin" }, { Category::analysis } },
        { "LSP Spectrum Analyzer x1", "LSP LV2", { "Plugin", "AnalyserPlugin" }, { Category::analysis } },
        // simulators go by what they simulate, amplifiers by default to the sound
        { "GxAmplifier-X", "Guitarix team", { "Plugin", "SimulatorPlugin" }, { Category::harmonic } },
        { "Gx Studio Preamp", "Guitarix team", { "Plugin", "SimulatorPlugin" }, { Category::harmonic } },
        { "MDA Combo", "David Robillard", { "Plugin", "SimulatorPlugin" }, { Category::harmonic } },
        { "MDA Leslie", "David Robillard", { "Plugin", "SimulatorPlugin" }, { Category::modulation } },
        { "Calf Vinyl", "Calf Studio Gear", { "SimulatorPlugin", "Plugin" }, { Category::harmonic } },
        { "Calf Rotary Speaker", "Calf Studio Gear", { "SimulatorPlugin", "Plugin" }, { Category::modulation } },
        // a ditherer is one, whatever class it declares
        { "MDA Dither", "David Robillard", { "DistortionPlugin", "Plugin" }, { Category::dither } },
        // utilities: the class, unless the name says more
        { "Simple amplifier", "Steve Harris", { "Plugin", "AmplifierPlugin" }, { Category::utility } },
        { "Matrix: Stereo to MS", "Steve Harris", { "ConverterPlugin", "Plugin" }, { Category::utility } },
        { "LSP Crossover Stereo x8", "LSP LV2", { "UtilityPlugin", "Plugin" }, { Category::utility } },
        { "Phaserotate", "Robin Gareus", { "Plugin", "UtilityPlugin" }, { Category::utility } },
        { "Mega Delay Line", "Robin Gareus", { "UtilityPlugin", "Plugin" }, { Category::delay } },
        { "ZamPhono", "Damien Zammit", { "UtilityPlugin", "Plugin" }, { Category::eq } },
        { "DC Offset Remover", "Steve Harris", { "Plugin", "UtilityPlugin", "HighpassPlugin" }, { Category::eq } },
        // classes that say how, not what: the name decides
        { "Calf Bass Enhancer", "Calf Studio Gear", { "Plugin", "SpectralPlugin" }, { Category::harmonic } },
        { "Bode frequency shifter", "Steve Harris", { "SpectralPlugin", "Plugin" }, { Category::modulation } },
        { "LV2 Convolution Stereo", "Robin Gareus", { "Plugin" }, { Category::reverb } },
        // the usual classes, and two declared at once
        { "Calf Transient Designer", "Calf Studio Gear", { "Plugin", "EnvelopePlugin" }, { Category::dynamics } },
        { "SC4", "Steve Harris", { "Plugin", "CompressorPlugin" }, { Category::dynamics } },
        { "Hard Limiter", "Steve Harris", { "Plugin", "DistortionPlugin", "LimiterPlugin" }, { Category::dynamics, Category::harmonic } },
        { "Tape Delay Simulation", "Steve Harris", { "Plugin", "SimulatorPlugin", "DelayPlugin" }, { Category::delay } },
        { "Dragonfly Plate Reverb", "Michael Willis", { "ReverbPlugin", "Plugin" }, { Category::reverb } },
        { "MDA Stereo", "David Robillard", { "SpatialPlugin", "Plugin" }, { Category::soundField } },
        { "Multivoice Chorus", "Steve Harris", { "Plugin", "ChorusPlugin" }, { Category::modulation } },
        { "x42-Autotune", "Robin Gareus", { "Plugin", "PitchPlugin" }, { Category::pitchShift } },
        { "LSP Parametric Equalizer x16 Stereo", "LSP LV2", { "Plugin", "ParaEQPlugin" }, { Category::eq } },
        // zam-plugins' VST3 bundles, by their joined names
        { "ZaMaximX2", "", {}, { Category::dynamics } },
        { "ZaMultiCompX2", "", {}, { Category::dynamics } },
        { "ZamAutoSat", "", {}, { Category::harmonic } },
        { "ZamDynamicEQ", "", {}, { Category::dynamics, Category::eq } },
        { "ZamEQ2", "", {}, { Category::eq } },
        { "ZamGEQ31", "", {}, { Category::eq } },
        { "ZamGateX2", "", {}, { Category::dynamics } },
        { "ZamGrains", "", {}, { Category::delay } },
        { "ZamTube", "", {}, { Category::harmonic } },
        { "ZamVerb", "", {}, { Category::reverb } },
    };

    // Ends in "#", so appending a short name such as "ReverbPlugin" gives the full class URI that
    // an LV2 plug-in's metadata declares.
    const juce::String core ("http://lv2plug.in/ns/lv2core#");

    for (const auto& c : cases)
    {
        // Built afresh for each case, so classes do not carry over. It stays empty for the rows
        // that stand for VST3 bundles.
        juce::StringArray types;

        for (const auto& shortName : c.lv2Classes)
            types.add (core + shortName);

        // The hints come from the real mapping instead of being written into the table, so a
        // change there shows up here too. The failure message prints them, which tells a wrong
        // mapping from a wrong name rule.
        const auto hints = varnel::lv2Classes::hintsForTypes (types);
        EXPECT_EQ (Catalogue::categorise (c.name, c.maker, hints), c.expected)
            << c.name << " with " << c.lv2Classes.joinIntoString (", ") << " (hints " << hints.joinIntoString (", ") << ")";
    }
}

// Pins down where a rule may match inside a name. Some rules accept the start of a word, so
// "Compressor" is dynamics; others need the whole word, so "Sat" is harmonic but "Saturn" is
// other. "Tune", "Tuner" and "Fortune" show all three outcomes: pitch shift, analysis and no
// match.
TEST (Categorise, NameRulesMatchWholeWordsOrTheStartsOfWords)
{
    // A change from lower to upper case also divides words, which is how "TrueVerb" is found to
    // contain "verb". Separators count as spaces, so "De Noise" and "De-Noise" are filed alike.
    // Loosening a rule to catch one more plug-in is most likely to break the rows expecting other.
    const std::pair<const char*, std::set<Category>> cases[] = {
        // inside a word, a rule's words are no match
        { "Display", { Category::other } },
        { "Input Module", { Category::other } },
        { "Fortune", { Category::other } },
        { "Sequencer", { Category::other } },
        { "Noisy Bits", { Category::other } },
        { "Champion", { Category::other } },
        { "Atmosphere", { Category::other } },
        // at the start of one, where the rule says so
        { "Compressor", { Category::dynamics } },
        { "Flanger", { Category::modulation } },
        { "Modulator", { Category::modulation } },
        { "Bitcrusher", { Category::harmonic } },
        { "Tuner", { Category::analysis } },
        // as whole words only
        { "Tune", { Category::pitchShift } },
        { "Pan Law", { Category::soundField } },
        { "Panorama", { Category::other } },
        { "Sat", { Category::harmonic } },
        { "Saturn", { Category::other } },
        // joined words are words too, and phrases span separators
        { "TrueVerb", { Category::reverb } },
        { "MultiEQTilt", { Category::eq } },
        { "GVerb", { Category::reverb } },
        { "Pro-Q 3", { Category::eq } },
        { "Mono-to-Stereo", { Category::soundField } },
        { "De Noise", { Category::noiseReduction } },
    };

    // With no maker to cut out and no hints to win, the name rules alone decide the result.
    for (const auto& [name, expected] : cases)
        EXPECT_EQ (Catalogue::categorise (name, "", {}), expected) << name;
}

// Checks the tables directly, because a badly written rule would simply never match and no name in
// the tests above need reveal it. A rule added with a capital letter, a hyphen or a double space
// fails here by name.
TEST (Categorise, RulesAreLowerCaseWordsInCategoryOrderAndNeverSayOther)
{
    const auto& tables = varnel::CategoryTables::get();
    // Collected over both rule tables together, so a category needs a rule in only one of them.
    std::set<Category> named;

    for (const auto* rules : { &tables.kDecisiveNameRules, &tables.kNameRules })
    {
        // Goes by index because the order check needs the rule before this one. It starts again at
        // 0 for each table, so the two tables are ordered separately.
        for (size_t i = 0; i < rules->size(); ++i)
        {
            const auto& rule = (*rules)[i];
            SCOPED_TRACE (rule.words);

            // A rule is what the name's preparation makes of text: lower-case letters and
            // digits, one space between words.
            EXPECT_FALSE (rule.words.isEmpty());
            EXPECT_EQ (rule.words, rule.words.toLowerCase());
            EXPECT_TRUE (rule.words.containsOnly ("abcdefghijklmnopqrstuvwxyz0123456789 "));
            EXPECT_FALSE (rule.words.contains ("  ") || rule.words.startsWith (" ") || rule.words.endsWith (" "));
            // The fallback is the answer when nothing matches. A rule giving it would also upset
            // the count after the loop, where it could stand in for a category that has no rule.
            EXPECT_NE (rule.category, Category::other);

            if (i > 0)
            {
                // Compares the enumerators, so the order meant is the one in which Category
                // declares them. Equal neighbours are allowed, which lets one category have
                // several rules as long as they stand together.
                EXPECT_LE ((*rules)[i - 1].category, rule.category);
            }

            named.insert (rule.category);
        }
    }

    // Every category but the fallback is reachable by name and by hint.
    EXPECT_EQ (named.size(), (size_t) Catalogue::kNumCategories - 1);
    // The same count for hints, again over both maps together. A newly added category keeps this
    // test failing until it has at least one name rule and one hint.
    std::set<Category> hinted;

    for (const auto* map : { &tables.kSubCategoryMap, &tables.kFamilyHints })
    {
        for (const auto& [key, category] : *map)
        {
            // Hints match whatever their case and outer spaces, as "AMP SIMULATOR" does in the
            // first test, so keys are kept in the one plain form: lower case and trimmed. A key
            // such as "Pitch Shift" would fail here.
            EXPECT_EQ (key, key.toLowerCase().trim()) << key;
            EXPECT_NE (category, Category::other) << key;
            hinted.insert (category);
        }
    }

    // Comparing sizes is enough because a set holds no duplicates and the check above reports the
    // fallback: one less than the number of categories means that none is left out.
    EXPECT_EQ (hinted.size(), (size_t) Catalogue::kNumCategories - 1);
    // Compares the characters, not the pointers, as nameOf returns a C string.
    EXPECT_STREQ (Catalogue::nameOf (Category::other), "Other");
}
} // namespace
