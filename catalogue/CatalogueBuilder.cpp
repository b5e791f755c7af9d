#include "AudioUnitRegistry.h"
#include "BundleCache.h"
#include "BundleReader.h"
#include "Catalogue.h"
#include "CategoryMemory.h"
#include "CheckedMutex.h"
#include "FormatNames.h"
#include "Lv2Registry.h"
#include "Vst3Describer.h"

#include <algorithm>
#include <mutex>

namespace varnel
{
namespace
{
const juce::String kOtherMaker ("Other");

/** What discovery learnt about one candidate before it is filed. */
struct Candidate
{
    // A candidate whose name is still empty when it reaches the builder is dropped.
    juce::String name;
    // May be empty; the builder then puts kOtherMaker in its place, so that no group gets an empty
    // maker key.
    juce::String maker;
    juce::StringArray hints;
};

//==============================================================================
/** Categorising is pure and, over thousands of plug-ins, a good part of a click: each
    name, maker and hint list is categorised once a process. */
class KnownCategories
{
public:
    std::set<Category> categorise (const juce::String& name, const juce::String& maker, const juce::StringArray& hints)
    {
        VARNEL_CHECK_NOT_AUDIO_THREAD();
        auto key = std::hash<juce::String>() (name) * 31 + std::hash<juce::String>() (maker);

        for (const auto& hint : hints)
            key = key * 31 + std::hash<juce::String>() (hint);

        {
            const std::lock_guard<CheckedMutex> guard (lock);
            const auto [first, last] = known.equal_range (key);

            for (auto it = first; it != last; ++it)
                if (it->second.name == name && it->second.maker == maker && it->second.hints == hints)
                    return it->second.categories;
        }

        auto categories = Catalogue::categorise (name, maker, hints);
        const std::lock_guard<CheckedMutex> guard (lock);

        // Far above what is installed; only a process that meets endless new names gets here.
        if (known.size() > 100000)
            known.clear();

        known.emplace (key, Known { name, maker, hints, categories });
        return categories;
    }

private:
    struct Known
    {
        juce::String name, maker;
        juce::StringArray hints;
        std::set<Category> categories;
    };

    CheckedMutex lock;
    // Guarded by lock. A multimap, so that triples whose keys collide are kept side by side
    // instead of replacing each other.
    std::unordered_multimap<size_t, Known> known;
};

KnownCategories& knownCategories()
{
    static KnownCategories known;
    return known;
}

Candidate candidateOf (const BundleDescription& bundle, const DescribedBundle* described)
{
    Candidate c { bundle.name, bundle.maker, bundle.hints };

    if (described == nullptr || ! described->described)
        return c;

    // The module's own classes say what its moduleinfo.json would have said.
    for (const auto& describedClass : described->classes)
    {
        if (c.maker.isEmpty())
            c.maker = describedClass.maker.trim();

        if (describedClass.category.isNotEmpty())
            c.hints.addIfNotAlreadyThere (describedClass.category);
    }

    return c;
}

//==============================================================================
std::optional<Candidate> describeAudioUnit (juce::AudioPluginFormat& format,
                                            const juce::String& identifier,
                                            AudioUnitRegistry* registry)
{
    // Keeps effects and music effects ("MidiEffects/" too); drops instruments,
    // generators, panners and mixers.
    if (! identifier.contains ("Effects/"))
        return {};

    // The codes are the comma-separated part after the last slash: "Effects/aufx,abcd,Wxyz" gives
    // "aufx", "abcd" and "Wxyz". With any other number of parts, hasCodes is false and the
    // registry is not asked.
    const auto tokens = juce::StringArray::fromTokens (identifier.fromLastOccurrenceOf ("/", false, false), ",", "");
    const auto hasCodes = tokens.size() == 3;
    // Built even when parts are missing, as a StringArray gives an empty string for an index out
    // of range; the value is used only under hasCodes.
    const AudioUnitCodes codes { fourCharCode (tokens[0]), fourCharCode (tokens[1]), fourCharCode (tokens[2]) };

    Candidate c;
    std::optional<juce::String> fullName;

    if (hasCodes && registry != nullptr)
        fullName = registry->findComponentName (codes);

    // The system's name reads "manufacturer: plug-in name".
    if (fullName && fullName->contains (":"))
    {
        // Only the first colon splits: "Some Maker: Echo: Wide" gives the maker "Some Maker" and
        // the name "Echo: Wide".
        c.maker = fullName->upToFirstOccurrenceOf (":", false, false).trim();
        c.name = fullName->fromFirstOccurrenceOf (":", false, false).trim();
    }
    else
    {
        c.name = format.getNameOfPluginFromIdentifier (identifier);
        // Without a usable system name, the third code stands in for the maker, so plug-ins
        // sharing that code still land in one group.
        c.maker = hasCodes ? tokens[2] : kOtherMaker;
    }

    if (hasCodes && registry != nullptr)
        c.hints.addArray (registry->tagsOfComponents (codes));

    return c;
}

//==============================================================================
std::optional<Candidate> describeLv2 (const Lv2Registry::Plugins& plugins, const juce::String& uri)
{
    const auto found = plugins.find (uri);

    // Without metadata there is no telling an instrument from an effect.
    if (found == plugins.end() || ! found->second.isEffect)
        return {};

    return Candidate { found->second.name, found->second.maker, found->second.hints };
}

//==============================================================================
/** Every name the process has listed, in natural order: a click's lists are then sorted
    by comparing ranks, not names, and the names are compared again only when new ones
    appear. */
class NameRanks
{
public:
    /** Each entry's rank, by item ID (index 0 unused); names that compare equal share one. */
    std::vector<int> ranksOf (const std::vector<Catalogue::Entry>& entries)
    {
        VARNEL_CHECK_NOT_AUDIO_THREAD();
        const std::lock_guard<CheckedMutex> guard (lock);
        std::vector<int> ranks (entries.size() + 1, 0);
        auto known = true;

        for (size_t i = 0; i < entries.size() && known; ++i)
            known = rankOf.count (entries[i].name) != 0;

        if (! known)
            learn (entries);

        for (size_t i = 0; i < entries.size(); ++i)
            ranks[i + 1] = rankOf.at (entries[i].name);

        return ranks;
    }

private:
    /** Ranks every name again, the known and the new: under the lock, so that one
        click's ranks all come from one order. */
    void learn (const std::vector<Catalogue::Entry>& entries)
    {
        VARNEL_CHECK_LOCK_HELD (lock);

        // Far above what is installed; only a process that meets endless new names gets here.
        if (rankOf.size() > 100000)
            rankOf.clear();

        std::vector<juce::String> names;
        names.reserve (rankOf.size() + entries.size());

        for (const auto& [name, rank] : rankOf)
            names.push_back (name);

        for (const auto& entry : entries)
            if (rankOf.count (entry.name) == 0)
                names.push_back (entry.name);

        const auto before = [] (const juce::String& a, const juce::String& b)
        { return a.compareNatural (b, false) < 0; };
        std::sort (names.begin(), names.end(), before);
        names.erase (std::unique (names.begin(), names.end()), names.end());

        rankOf.clear();
        auto rank = 0;

        for (size_t i = 0; i < names.size(); ++i)
        {
            if (i > 0 && before (names[i - 1], names[i]))
                ++rank;

            rankOf[names[i]] = rank;
        }
    }

    CheckedMutex lock;
    std::unordered_map<juce::String, int> rankOf;
};

void sortLists (Catalogue& catalogue)
{
    static NameRanks names;
    const auto ranks = names.ranksOf (catalogue.entries);

    auto sortNaturally = [&] (auto& lists)
    {
        for (auto& [heading, list] : lists)
            std::stable_sort (list.begin(), list.end(), [&] (const auto& a, const auto& b)
                              { return ranks[(size_t) a.second] < ranks[(size_t) b.second]; });
    };

    for (auto& group : catalogue.groups)
    {
        sortNaturally (group.byCategory);
        sortNaturally (group.byMaker);
    }
}

//==============================================================================
/** What one format lists, with what discovery learnt of it on the way. */
struct Listing
{
    juce::StringArray identifiers;
    /** LV2 only: the registry's plug-ins, by URI. */
    std::shared_ptr<const Lv2Registry::Plugins> lv2;
    /** VST3 only: what each bundle said, in the identifiers' order. */
    std::vector<std::shared_ptr<const BundleDescription>> bundles;
    /** VST3 only: what describing the modules of bundles without moduleinfo.json gave,
        in the same order; null where nothing is known. */
    std::vector<std::shared_ptr<const DescribedBundle>> described;
    bool stillBeingRead = false;
    juce::StringArray unreadable;
};

/** LV2 plug-ins come from the registry's own reading, which honours LV2_PATH and never
    touches the format's metadata, which the hosted instances use. */
Listing listLv2 (Lv2Registry* registry)
{
    Listing listing;
    Lv2Registry::Answer answer;

    if (registry != nullptr)
        answer = registry->ask (Lv2Registry::searchPath());

    listing.lv2 = answer.plugins != nullptr ? answer.plugins : std::make_shared<const Lv2Registry::Plugins>();
    listing.stillBeingRead = answer.plugins != nullptr && ! answer.complete;

    for (const auto& folder : answer.unreadable)
        listing.unreadable.add ("LV2 folder " + folder.path + " could not be read: " + folder.reason);

    if (answer.failure.isNotEmpty())
        listing.unreadable.add ("LV2 plug-ins could not be read: " + answer.failure);

    for (const auto& [uri, plugin] : *listing.lv2)
        listing.identifiers.add (uri);

    return listing;
}

/** What the describer knows of the bundles that have no moduleinfo.json. */
void describeModules (Listing& listing, Vst3Describer& describer)
{
    juce::StringArray withoutInfo;
    std::vector<size_t> indices;

    for (size_t i = 0; i < listing.bundles.size(); ++i)
    {
        if (! listing.bundles[i]->hasModuleInfo)
        {
            withoutInfo.add (listing.identifiers[(int) i]);
            indices.push_back (i);
        }
    }

    const auto answer = describer.ask (withoutInfo);
    listing.described.resize (listing.bundles.size());
    listing.stillBeingRead = answer.pending;

    for (size_t i = 0; i < indices.size(); ++i)
        listing.described[indices[i]] = answer.bundles[i];
}

Listing listVst3 (juce::AudioPluginFormat& format, const CatalogueSources& sources)
{
    auto* cache = sources.vst3;

    // The format's own search follows every link again, endlessly in a cycle.
    Listing listing;
    const auto locations = format.getDefaultLocationsToSearch();
    listing.identifiers = findBundles (locations, ".vst3");

    if (cache != nullptr)
        listing.bundles = cache->describe (locations.toString(), listing.identifiers);
    else
        for (const auto& identifier : listing.identifiers)
            listing.bundles.push_back (std::make_shared<const BundleDescription> (describeBundle (identifier)));

    listing.described.resize (listing.bundles.size());

    if (sources.describer != nullptr)
        describeModules (listing, *sources.describer);

    return listing;
}

Listing listFormat (juce::AudioPluginFormat& format, const CatalogueSources& sources)
{
    const auto formatName = format.getName();

    if (formatName == formatNames::lv2)
        return listLv2 (sources.lv2);

    if (formatName == juce::VST3PluginFormat::getFormatName())
        return listVst3 (format, sources);

    Listing listing;
    listing.identifiers = format.searchPathsForPlugins (format.getDefaultLocationsToSearch(), true, true);
    return listing;
}

std::optional<Candidate> candidateAt (juce::AudioPluginFormat& format, const Listing& listing, int index, AudioUnitRegistry* audioUnits)
{
    const auto& identifier = listing.identifiers.getReference (index);

    if (format.getName() == formatNames::audioUnit)
        return describeAudioUnit (format, identifier, audioUnits);

    if (listing.lv2 != nullptr)
        return describeLv2 (*listing.lv2, identifier);

    return candidateOf (*listing.bundles[(size_t) index], listing.described[(size_t) index].get());
}

/** Adds the candidate's entry and files it by maker and by category. */
void file (Catalogue& catalogue, Catalogue::Group& group, const juce::String& formatName,
           const juce::String& identifier, Candidate candidate, const CatalogueSources& sources)
{
    // An unnamed manufacturer would make an unnamed sub-menu.
    if (candidate.maker.isEmpty())
        candidate.maker = kOtherMaker;

    if (const auto found = sources.memory.find (identifier); found != sources.memory.end() && found->second.isNotEmpty())
        candidate.hints.add (found->second);

    catalogue.entries.push_back ({ formatName, identifier, candidate.name });
    const auto itemId = (int) catalogue.entries.size();

    group.byMaker[candidate.maker].emplace_back (candidate.name, itemId);

    for (const auto category : knownCategories().categorise (candidate.name, candidate.maker, candidate.hints))
        group.byCategory[Catalogue::nameOf (category)].emplace_back (candidate.name, itemId);
}
} // namespace

Catalogue buildCatalogue (const juce::Array<juce::AudioPluginFormat*>& formats,
                          const CatalogueSources& sources)
{
    VARNEL_CHECK_NOT_AUDIO_THREAD();
    Catalogue catalogue;

    for (auto* format : formats)
    {
        const auto formatName = format->getName();
        const auto listing = listFormat (*format, sources);

        if (listing.stillBeingRead)
            catalogue.formatsStillBeingRead.add (formatName);

        catalogue.unreadable.addArray (listing.unreadable);

        Catalogue::Group group;
        group.label = formatName == formatNames::audioUnit ? juce::String ("Audio Units") : formatName;

        for (int i = 0; i < listing.identifiers.size(); ++i)
        {
            const auto candidate = candidateAt (*format, listing, i, sources.audioUnits);

            // The program never lists itself, whatever name its LV2 build's Turtle gives.
            const auto isSelf = candidate && (candidate->name.startsWith ("Korrin Varnel") || listing.identifiers[i] == VARNEL_LV2_URI);

            if (candidate && candidate->name.isNotEmpty() && ! isSelf)
                file (catalogue, group, formatName, listing.identifiers[i], *candidate, sources);
        }

        if (! group.byMaker.empty())
            catalogue.groups.push_back (std::move (group));
    }

    sortLists (catalogue);
    return catalogue;
}

Catalogue buildCatalogue (juce::AudioPluginFormatManager& formats)
{
    CatalogueSources sources;
    sources.audioUnits = systemAudioUnitRegistry();
    sources.lv2 = &Lv2Registry::shared();
    sources.vst3 = &BundleCache::shared();
    sources.describer = &Vst3Describer::shared();
    sources.memory = categoryMemory::categories (categoryMemory::read());
    return buildCatalogue (formats.getFormats(), sources);
}

juce::PluginDescription lv2Description (const juce::String& uri, const juce::String& name)
{
    juce::PluginDescription description;
    description.name = description.descriptiveName = name;
    description.pluginFormatName = formatNames::lv2;
    description.fileOrIdentifier = uri;
    // As the framework's LV2 format makes it, so that a saved state names the same plug-in.
    description.uniqueId = description.deprecatedUid = juce::DefaultHashFunctions::generateHash (uri, std::numeric_limits<int>::max());
    return description;
}

void prepareCatalogue (juce::AudioPluginFormatManager& formats)
{
    for (auto* format : formats.getFormats())
        if (format->getName() == formatNames::lv2)
            Lv2Registry::shared().startReading (Lv2Registry::searchPath());
}

#if ! (JUCE_MAC || JUCE_IOS)
AudioUnitRegistry* systemAudioUnitRegistry()
{
    return nullptr;
}
#endif
} // namespace varnel
