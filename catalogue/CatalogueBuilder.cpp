#include "AudioUnitRegistry.h"
#include "BundleReader.h"
#include "Catalogue.h"
#include "CategoryMemory.h"
#include "Lv2Registry.h"

#include <algorithm>

namespace varnel
{
namespace
{
const juce::String kOtherMaker ("Other");

/** What discovery learnt about one candidate before it is filed. */
struct Candidate
{
    juce::String name;
    juce::String maker;
    juce::StringArray hints;
};

//==============================================================================
Candidate describeBundle (const juce::String& identifier)
{
    const juce::File bundle (identifier);
    Candidate c;
    c.name = bundle.getFileNameWithoutExtension();

    // Both files give sub categories; the first one naming a vendor names the maker.
    for (const auto* path : { "Contents/Resources/moduleinfo.json", "Contents/moduleinfo.json" })
    {
        const auto text = readRegularFile (bundle.getChildFile (path), kMaxModuleInfoBytes);
        const auto info = text ? parseModuleInfo (*text) : std::nullopt;

        if (! info)
            continue;

        if (c.maker.isEmpty())
            c.maker = info->vendor;

        for (const auto& sub : info->subCategories)
            c.hints.addIfNotAlreadyThere (sub);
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

    const auto tokens = juce::StringArray::fromTokens (identifier.fromLastOccurrenceOf ("/", false, false), ",", "");
    const auto hasCodes = tokens.size() == 3;
    const AudioUnitCodes codes { fourCharCode (tokens[0]), fourCharCode (tokens[1]), fourCharCode (tokens[2]) };

    Candidate c;
    std::optional<juce::String> fullName;

    if (hasCodes && registry != nullptr)
        fullName = registry->findComponentName (codes);

    // The system's name reads "manufacturer: plug-in name".
    if (fullName && fullName->contains (":"))
    {
        c.maker = fullName->upToFirstOccurrenceOf (":", false, false).trim();
        c.name = fullName->fromFirstOccurrenceOf (":", false, false).trim();
    }
    else
    {
        c.name = format.getNameOfPluginFromIdentifier (identifier);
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
void sortLists (Catalogue& catalogue)
{
    auto sortNaturally = [] (auto& lists)
    {
        for (auto& [heading, list] : lists)
            std::stable_sort (list.begin(), list.end(), [] (const auto& a, const auto& b)
                              { return a.first.compareNatural (b.first, false) < 0; });
    };

    for (auto& group : catalogue.groups)
    {
        sortNaturally (group.byCategory);
        sortNaturally (group.byMaker);
    }
}
} // namespace

Catalogue buildCatalogue (const juce::Array<juce::AudioPluginFormat*>& formats,
                          const CatalogueSources& sources)
{
    Catalogue catalogue;
    const auto& remembered = sources.memory;

    for (auto* format : formats)
    {
        const auto formatName = format->getName();
        const auto isAudioUnit = formatName == "AudioUnit";
        const auto isLv2 = formatName == "LV2";

        Catalogue::Group group;
        group.label = isAudioUnit ? juce::String ("Audio Units") : formatName;

        // LV2 plug-ins come from the registry's own reading, which honours LV2_PATH
        // and never touches the format's metadata, which the hosted instances use.
        juce::StringArray identifiers;
        Lv2Registry::Answer lv2;

        if (isLv2)
        {
            if (sources.lv2 != nullptr)
                lv2 = sources.lv2->ask (Lv2Registry::searchPath());

            if (lv2.plugins == nullptr)
                lv2.plugins = std::make_shared<const Lv2Registry::Plugins>();
            else if (! lv2.complete)
                catalogue.formatsStillBeingRead.add (formatName);

            for (const auto& [uri, plugin] : *lv2.plugins)
                identifiers.add (uri);
        }
        else if (formatName == "VST3")
        {
            // The format's own search follows every link again, endlessly in a cycle.
            identifiers = findBundles (format->getDefaultLocationsToSearch(), ".vst3");
        }
        else
        {
            identifiers = format->searchPathsForPlugins (format->getDefaultLocationsToSearch(), true, true);
        }

        for (const auto& identifier : identifiers)
        {
            auto candidate = isAudioUnit ? describeAudioUnit (*format, identifier, sources.audioUnits)
                             : isLv2     ? describeLv2 (*lv2.plugins, identifier)
                                         : std::optional<Candidate> (describeBundle (identifier));

            // The program never lists itself.
            if (! candidate || candidate->name.isEmpty() || candidate->name.startsWith ("Korrin Varnel"))
                continue;

            // An unnamed manufacturer would make an unnamed sub-menu.
            if (candidate->maker.isEmpty())
                candidate->maker = kOtherMaker;

            if (const auto found = remembered.find (identifier); found != remembered.end() && found->second.isNotEmpty())
                candidate->hints.add (found->second);

            catalogue.entries.push_back ({ formatName, identifier, candidate->name });
            const auto itemId = (int) catalogue.entries.size();

            group.byMaker[candidate->maker].emplace_back (candidate->name, itemId);

            for (const auto category : Catalogue::categorise (candidate->name, candidate->maker, candidate->hints))
                group.byCategory[Catalogue::nameOf (category)].emplace_back (candidate->name, itemId);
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
    sources.memory = categoryMemory::categories (categoryMemory::read());
    return buildCatalogue (formats.getFormats(), sources);
}

void prepareCatalogue (juce::AudioPluginFormatManager& formats)
{
    for (auto* format : formats.getFormats())
        if (format->getName() == "LV2")
            Lv2Registry::shared().startReading (Lv2Registry::searchPath());
}

#if ! (JUCE_MAC || JUCE_IOS)
AudioUnitRegistry* systemAudioUnitRegistry()
{
    return nullptr;
}
#endif
} // namespace varnel
