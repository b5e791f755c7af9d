/*
 * Keeps the LV2 metadata in a JSON file and takes it back only as a whole. save() passes the text
 * from toText() to replaceAtomically(), and load() passes the text it read to parse(). parse()
 * first collects values into part records whose fields may be absent, then checks format, version
 * and search path, and only then builds the contents. The member names are spelled out in both
 * toText() and parse(), so a change to one needs the same change in the other.
 */
#include "Lv2MetadataCache.h"

#include "AtomicFile.h"
#include "BundleReader.h"
#include "JsonReader.h"

#include <sys/stat.h>

namespace varnel
{
namespace
{
constexpr const char* kFormat = "Korrin Varnel LV2 metadata";

// The file nests five levels; anything deeper is not one of ours.
constexpr int kMaxDepth = 8;

juce::String fromUtf8 (const std::string& text)
{
    return juce::String::fromUTF8 (text.data(), (int) text.size());
}

bool isUtf8 (const std::string& text)
{
    return juce::CharPointer_UTF8::isValidString (text.data(), (int) text.size());
}

// Used for both writing and checking, so the stored and the wanted paths are compared in the same
// form and order.
std::vector<juce::String> pathsOf (const juce::FileSearchPath& locations)
{
    std::vector<juce::String> paths;

    for (int i = 0; i < locations.getNumPaths(); ++i)
        paths.push_back (locations[i].getFullPathName());

    return paths;
}

// An index step has an empty name, so the kind of step is tested as well.
bool isMember (const json::Step& step, const char* name)
{
    return ! step.isIndex && step.name == name;
}

/** A bundle as the file gives it, before it is known to be whole. */
struct PartBundle
{
    struct Plugin
    {
        // An empty optional means the member was absent or of the wrong type, which an empty
        // string could not show. Hints have no such mark: an absent list reads as no hints.
        std::optional<juce::String> uri, name, maker;
        std::optional<bool> isEffect;
        juce::StringArray hints;
    };

    std::optional<juce::String> path;
    std::optional<std::string> signature;
    std::vector<Plugin> plugins;
};

// Grows the list up to the step's index and fills gaps with empty records. If element 0 of the
// bundles is a number and element 1 an object, record 0 stays empty and parse() refuses the file.
// The reference holds only until the same list grows again.
template <typename T>
T& at (std::vector<T>& items, const json::Step& step)
{
    if ((size_t) step.index >= items.size())
        items.resize ((size_t) step.index + 1);

    return items[(size_t) step.index];
}
} // namespace

juce::File lv2MetadataCache::location()
{
    const auto relative = "Korrin Audio/Varnel LV2 plug-ins.json";

#if JUCE_MAC || JUCE_IOS
    return juce::File ("~/Library/Caches").getChildFile (relative);
#else
    // A relative value is not valid by the XDG rules.
    const auto cacheHome = juce::SystemStats::getEnvironmentVariable ("XDG_CACHE_HOME", {});
    // An unset variable fails this test too and so leads to the default folder.
    const auto base = juce::File::isAbsolutePath (cacheHome) ? juce::File (cacheHome)
                                                             : juce::File ("~/.cache");
    return base.getChildFile (relative);
#endif
}

std::string lv2MetadataCache::toText (const juce::FileSearchPath& locations, const Contents& contents)
{
    const auto quote = [] (const juce::String& text)
    { return json::quote (text.toStdString()); };

    std::string text = "{\n  \"format\": " + json::quote (kFormat) + ",\n  \"version\": " + std::to_string (kVersion) + ",\n  \"search path\": [";
    const auto paths = pathsOf (locations);

    for (size_t i = 0; i < paths.size(); ++i)
        text += (i == 0 ? " " : ", ") + quote (paths[i]);

    text += " ],\n  \"bundles\": [";
    auto first = true;

    // The order list is followed, not the map, which sorts by path and would lose the search
    // order. A path must be listed once only, since parse() refuses a file that names a bundle
    // twice.
    for (const auto& path : contents.order)
    {
        const auto found = contents.bundles.find (path);

        // One invalid byte sequence would make json::read() refuse the whole file, so such a
        // bundle is dropped alone. A listed path without a bundle is passed over too.
        if (found == contents.bundles.end() || ! isUtf8 (path.toStdString()) || ! isUtf8 (found->second.signature))
            continue;

        text += first ? "\n    { \"path\": " : ",\n    { \"path\": ";
        text += quote (path) + ",\n      \"signature\": " + json::quote (found->second.signature) + ",\n      \"plugins\": [";
        // Cleared only once a bundle is written. If the first of two is skipped, the second still
        // starts without a comma, which a test on the position would get wrong.
        first = false;
        auto firstPlugin = true;

        for (const auto& [uri, plugin] : found->second.plugins)
        {
            text += firstPlugin ? "\n        { \"uri\": " : ",\n        { \"uri\": ";
            text += quote (uri) + ", \"name\": " + quote (plugin.name) + ", \"maker\": " + quote (plugin.maker) + ", \"hints\": [";

            for (int h = 0; h < plugin.hints.size(); ++h)
                text += (h == 0 ? " " : ", ") + quote (plugin.hints[h]);

            text += std::string (plugin.hints.isEmpty() ? "" : " ") + "], \"effect\": " + (plugin.isEffect ? "true" : "false") + " }";
            firstPlugin = false;
        }

        // A bundle without plug-ins is still written, with an empty list, so its signature is
        // kept.
        text += firstPlugin ? "] }" : "\n      ] }";
    }

    return text + (first ? "]\n}\n" : "\n  ]\n}\n");
}

std::optional<lv2MetadataCache::Contents> lv2MetadataCache::parse (std::string_view utf8, const juce::FileSearchPath& locations)
{
    std::optional<std::string> format, version;
    std::vector<std::optional<juce::String>> searchPath;
    std::vector<PartBundle> parts;
    // A container is reported after its contents, so these flags are set late and can be judged
    // only when the read is over.
    auto isObject = false, hasBundles = false, hasSearchPath = false, unexpected = false;

    // The path length tells what a value is. The deepest one used is a hint, at length 6:
    // "bundles", index, "plugins", index, "hints", index. Members with other names are ignored,
    // and the order of members within an object does not matter.
    const auto parsed = json::read (utf8, kMaxDepth, [&] (const std::vector<json::Step>& path, json::Kind kind, std::string_view raw, const std::string& text)
                                    {
        const auto isString = kind == json::Kind::string;
        const auto n = path.size();

        if (n == 0)
            isObject = kind == json::Kind::object;
        else if (n == 1 && isMember (path[0], "format") && isString)
            format = text;
        else if (n == 1 && isMember (path[0], "version") && kind == json::Kind::number)
            version = std::string (raw);
        else if (n == 1 && isMember (path[0], "search path"))
            hasSearchPath = kind == json::Kind::array;
        else if (n == 1 && isMember (path[0], "bundles"))
            hasBundles = kind == json::Kind::array;
        else if (n == 2 && isMember (path[0], "search path") && path[1].isIndex)
            at (searchPath, path[1]) = isString ? std::optional<juce::String> (fromUtf8 (text)) : std::nullopt;
        else if (n >= 3 && isMember (path[0], "bundles") && path[1].isIndex)
        {
            // All values of one bundle reach the same record through its index, however they are
            // spread over the calls.
            auto& bundle = at (parts, path[1]);

            if (n == 3 && isMember (path[2], "path") && isString)
                bundle.path = fromUtf8 (text);
            else if (n == 3 && isMember (path[2], "signature") && isString)
                bundle.signature = text;
            else if (n >= 5 && isMember (path[2], "plugins") && path[3].isIndex)
            {
                auto& plugin = at (bundle.plugins, path[3]);

                if (n == 5 && isMember (path[4], "uri") && isString)
                    plugin.uri = fromUtf8 (text);
                else if (n == 5 && isMember (path[4], "name") && isString)
                    plugin.name = fromUtf8 (text);
                else if (n == 5 && isMember (path[4], "maker") && isString)
                    plugin.maker = fromUtf8 (text);
                else if (n == 5 && isMember (path[4], "effect") && kind == json::Kind::literal && raw != "null")
                    plugin.isEffect = raw == "true";
                else if (n == 6 && isMember (path[4], "hints") && path[5].isIndex)
                {
                    // A hint of another type has to be flagged here: the list has no empty
                    // optional that the later checks could find.
                    if (isString)
                        plugin.hints.add (fromUtf8 (text));
                    else
                        unexpected = true;
                }
            }
        } });

    // An absent format or version compares as different and so fails. The version is compared as
    // written, so 1.0 does not pass for 1.
    if (! parsed || ! isObject || unexpected || ! hasBundles || ! hasSearchPath || format != kFormat || version != std::to_string (kVersion))
        return {};

    const auto wanted = pathsOf (locations);

    // The sizes must agree before the loop below indexes both lists. The same folders in another
    // order are refused as well, because the bundles are stored in search order.
    if (searchPath.size() != wanted.size())
        return {};

    for (size_t i = 0; i < wanted.size(); ++i)
        if (searchPath[i] != wanted[i])
            return {};

    Contents contents;

    for (auto& part : parts)
    {
        // The duplicate test must come before the lookup below, which inserts the path. It also
        // keeps the order list and the map in step, with one entry each per bundle.
        if (! part.path || ! part.signature || contents.bundles.count (*part.path) != 0)
            return {};

        auto& bundle = contents.bundles[*part.path];
        bundle.signature = std::move (*part.signature);
        contents.order.push_back (*part.path);

        for (auto& p : part.plugins)
        {
            // One incomplete plug-in gives up the whole file, including the bundles already built,
            // so a caller never gets a partial list.
            if (! p.uri || ! p.name || ! p.maker || ! p.isEffect)
                return {};

            // The values go in by position. A URI given twice within a bundle keeps the last
            // entry.
            bundle.plugins[*p.uri] = { *p.name, *p.maker, p.hints, *p.isEffect };
        }
    }

    return contents;
}

std::optional<lv2MetadataCache::Contents> lv2MetadataCache::load (const juce::File& file, const juce::FileSearchPath& locations)
{
    // A link in the file's place is not followed: what it points to is nobody's cache.
    const auto text = readRegularFile (file, kMaxFileBytes, false);
    // A missing file and an unusable one give the same empty result, so the caller cannot tell
    // them apart.
    return text ? parse (*text, locations) : std::nullopt;
}

bool lv2MetadataCache::save (const juce::File& file, const juce::FileSearchPath& locations, const Contents& contents)
{
    // One level each, the cache folder too: a folder that went away with its parent (a
    // removed home, a deleted temporary folder) is not made again.
    const auto folder = file.getParentDirectory();
    // The outer folder has to come first, as mkdir makes a single level. It is opened to the user
    // alone. Neither result is checked, because mkdir also fails for a folder that is already
    // there; the outcome is what replaceAtomically() returns.
    mkdir (folder.getParentDirectory().getFullPathName().toRawUTF8(), 0700);
    // The process's umask narrows these permissions.
    mkdir (folder.getFullPathName().toRawUTF8(), 0777);
    return replaceAtomically (file, toText (locations, contents), std::nullopt);
}
} // namespace varnel
