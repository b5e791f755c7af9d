/*
 * Renders a finished catalogue as "|"-separated text and, when a path is given, waits for LV2
 * reading, builds, then writes the file.
 */
#include "Catalogue.h"
#include "Lv2Registry.h"

namespace varnel
{
juce::String catalogueDumpText (const Catalogue& catalogue)
{
    juce::String text;

    for (const auto& group : catalogue.groups)
    {
        // Walks the fixed names, not the map, whose own order would put "Analysis" before "EQ"; a
        // category without plug-ins gives no line, and a plug-in filed under two gives two.
        for (const auto* category : Catalogue::kCategoryNames)
            if (const auto found = group.byCategory.find (category); found != group.byCategory.end())
                for (const auto& [name, itemId] : found->second)
                    text << group.label << " | " << category << " | " << name << "\n";

        for (const auto& [maker, names] : group.byMaker)
            for (const auto& [name, itemId] : names)
                text << group.label << " | maker: " << maker << " | " << name << "\n";
    }

    for (const auto& line : catalogue.unreadable)
        text << "unreadable | " << line << "\n";

    return text;
}

void writeCatalogueDump (const Catalogue& catalogue, const juce::File& file)
{
    // The two false flags keep the file UTF-8 without a byte order mark.
    file.replaceWithText (catalogueDumpText (catalogue), false, false, "\r\n");
}

void dumpCatalogueIfRequested (const juce::String& path, const std::function<Catalogue()>& build)
{
    if (path.isEmpty())
        return;

    // A dump is asked for to see everything, so it waits for the background read.
    Lv2Registry::shared().waitUntilRead (60000);

    // An absolute path is used as it stands.
    writeCatalogueDump (build(), juce::File::getCurrentWorkingDirectory().getChildFile (path));
}
} // namespace varnel
