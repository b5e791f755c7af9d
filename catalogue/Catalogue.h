#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <functional>
#include <map>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

namespace varnel
{
class AudioUnitRegistry;
class BundleCache;
class Lv2Registry;
class Vst3Describer;

/** The fixed categories the chooser files plug-ins under, in menu order. */
enum class Category
{
    eq,
    dynamics,
    pitchShift,
    reverb,
    delay,
    modulation,
    harmonic,
    noiseReduction,
    dither,
    soundField,
    /** Meters, scopes, spectrum views and tuners: they look at the sound. */
    analysis,
    /** Gains, routing, crossovers, converters and generators. */
    utility,
    other
};

/** Every installed effect plug-in, found without loading any, filed by format,
    category and manufacturer. Built complete by one call and never changed after. */
class Catalogue
{
public:
    struct Entry
    {
        juce::String formatName;
        juce::String fileOrIdentifier;
        juce::String name;
    };

    struct Group
    {
        juce::String label;
        std::map<juce::String, std::vector<std::pair<juce::String, int>>> byMaker;
        std::map<juce::String, std::vector<std::pair<juce::String, int>>> byCategory;
    };

    /** An entry's item ID is its 1-based position here. */
    std::vector<Entry> entries;
    std::vector<Group> groups;

    /** Formats whose plug-ins were still being read in the background when the
        catalogue was built: their groups may be missing or incomplete. */
    juce::StringArray formatsStillBeingRead;

    /** Lines for what could not be read (an LV2 folder whose files hang or crash the
        reader, say), each naming what it is about. */
    juce::StringArray unreadable;

    static constexpr int kNumCategories = static_cast<int> (Category::other) + 1;
    static constexpr std::array<const char*, kNumCategories> kCategoryNames {
        "EQ", "Dynamics", "Pitch Shift", "Reverb", "Delay", "Modulation",
        "Harmonic", "Noise Reduction", "Dither", "Sound Field", "Analysis", "Utility", "Other"
    };

    static constexpr const char* nameOf (Category category) noexcept
    {
        return kCategoryNames[static_cast<size_t> (category)];
    }

    /** The categories a plug-in is filed under: a name that says dither decides, then
        declared hints, then words of its name, then hints that name only a family, else
        "Other". Never empty. */
    static std::set<Category> categorise (const juce::String& name,
                                          const juce::String& manufacturer,
                                          const juce::StringArray& hints);
};

/** Where discovery learns what it cannot ask the formats themselves. */
struct CatalogueSources
{
    /** Names and tags Audio Units; without one they fall back to their identifiers. */
    AudioUnitRegistry* audioUnits = nullptr;
    /** Names, makers and classes of LV2 plug-ins; without one none is listed. */
    Lv2Registry* lv2 = nullptr;
    /** Keeps what VST3 bundles said between builds; without one each build reads them all. */
    BundleCache* vst3 = nullptr;
    /** Describes VST3 bundles without moduleinfo.json in helper processes, in the
        background; without one, or until it has, they are filed by their names. */
    Vst3Describer* describer = nullptr;
    /** The category memory file's remembered categories, by plug-in file or identifier. */
    std::unordered_map<juce::String, juce::String> memory;
};

/** Builds the catalogue from the formats, in their order, searching each format's
    default locations. Never fails: problems only leave fields at their fallbacks. */
Catalogue buildCatalogue (const juce::Array<juce::AudioPluginFormat*>& formats,
                          const CatalogueSources& sources);

/** The product's build: the manager's formats, the system registries, the process's
    VST3 bundle cache and the category memory file at its usual place. */
Catalogue buildCatalogue (juce::AudioPluginFormatManager& formats);

/** Starts reading the slow plug-in metadata in the background, so that the first
    build does not wait for it. Cheap; call when the plug-in is created. */
void prepareCatalogue (juce::AudioPluginFormatManager& formats);

/** The description an LV2 plug-in the catalogue lists is loaded by, made without an LV2
    world: its URI and name, and the ID the framework's LV2 format gives it. */
juce::PluginDescription lv2Description (const juce::String& uri, const juce::String& name);

/** The catalogue as text lines, category lines before maker lines in each group, then a
    line for each thing that could not be read. */
juce::String catalogueDumpText (const Catalogue& catalogue);

/** Replaces the file with the dump, lines ending in "\r\n". */
void writeCatalogueDump (const Catalogue& catalogue, const juce::File& file);

/** When a path is given (relative to the working folder), builds a catalogue and
    writes its dump there. */
void dumpCatalogueIfRequested (const juce::String& path, const std::function<Catalogue()>& build);
} // namespace varnel
