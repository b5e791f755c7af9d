/*
 * Turns a reading of LV2 bundles into JSON text and back, and keeps that text in a file in the
 * user's cache folder. Writing builds one string by hand and replaces the file with it. Reading
 * streams the JSON values into a collector of half-filled bundles, compares the header with the
 * locations asked for, and then converts the bundles. A part found missing during the conversion
 * rejects the whole text, so a caller gets contents or nothing.
 */
#include "Lv2MetadataCache.h"

#include "AtomicFile.h"
#include "BundleReader.h"
#include "JsonReader.h"
#include "UserCache.h"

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

std::vector<juce::String> pathsOf (const juce::FileSearchPath& locations)
{
    std::vector<juce::String> paths;

    for (int i = 0; i < locations.getNumPaths(); ++i)
        paths.push_back (locations[i].getFullPathName());

    return paths;
}

bool isMember (const json::Step& step, const char* name)
{
    return ! step.isIndex && step.name == name;
}

/** A bundle as the file gives it, before it is known to be whole. */
struct PartBundle
{
    // The optionals tell a value that was absent from one that was empty: a plug-in with an empty
    // maker is whole, while one without a maker makes contents() give nothing. Hints have no such
    // mark, so a plug-in without them simply has none.
    struct Plugin
    {
        std::optional<juce::String> uri, name, maker;
        std::optional<bool> isEffect;
        juce::StringArray hints;
    };

    std::optional<juce::String> path;
    std::optional<std::string> signature;
    // Not optional, because toText leaves the member out when there is no reason to give.
    juce::String unreadable;
    std::vector<Plugin> plugins;
};

// Grows the list until it reaches the index, so a value can arrive without a separate step that
// makes its element. With one item held, index 2 gives three items, and item 1 stays blank unless
// a value fills it; a bundle or plug-in left blank fails in contents(). The reference holds until
// the list grows again, so use it at once.
template <typename T>
T& at (std::vector<T>& items, const json::Step& step)
{
    if ((size_t) step.index >= items.size())
        items.resize ((size_t) step.index + 1);

    return items[(size_t) step.index];
}

using json::Value;

/** What a cache file's text says, gathered value by value before it is known to be whole. */
class FileText
{
public:
    // The length of the path says where a value sits: "bundles", 2, "plugins", 0, "name" has five
    // steps and goes through takeBundleValue to takePluginValue. Members not listed here are
    // ignored. A search path entry that is not a string becomes an empty optional, which equals no
    // wanted path.
    void take (const Value& v)
    {
        const auto n = v.path.size();

        if (n == 0)
            isObject = v.kind == json::Kind::object;
        else if (n == 1)
            takeTopLevel (v);
        else if (n == 2 && isMember (v.path[0], "search path") && v.path[1].isIndex)
            at (searchPath, v.path[1]) = v.isString() ? std::optional<juce::String> (fromUtf8 (v.text)) : std::nullopt;
        else if (n >= 3 && isMember (v.path[0], "bundles") && v.path[1].isIndex)
            takeBundleValue (at (parts, v.path[1]), v);
    }

    /** Of this format and version, with nothing unexpected, and made for the locations. */
    bool isWholeFor (const juce::FileSearchPath& locations) const
    {
        // The version is compared as the text of the number, so 3 matches and 3.0 does not. A
        // format or version that was missing or of the wrong kind is still empty here, and so
        // differs too.
        if (! isObject || unexpected || ! hasBundles || ! hasSearchPath || format != kFormat || version != std::to_string (lv2MetadataCache::kVersion))
            return false;

        const auto wanted = pathsOf (locations);

        // Equal sizes keep the indexing below in range. The same folders in another order count as
        // another search path, since the bundles are kept in search order.
        if (searchPath.size() != wanted.size())
            return false;

        for (size_t i = 0; i < wanted.size(); ++i)
            if (searchPath[i] != wanted[i])
                return false;

        return true;
    }

    /** The bundles, when each one and each of its plug-ins is whole. */
    std::optional<lv2MetadataCache::Contents> contents()
    {
        lv2MetadataCache::Contents contents;

        for (auto& part : parts)
        {
            // A repeated path has to be caught before the lookup below, which would return the
            // first bundle's entry and let the second overwrite it.
            if (! part.path || ! part.signature || contents.bundles.count (*part.path) != 0)
                return {};

            auto& bundle = contents.bundles[*part.path];
            // Moves the signature out of the part, so contents() is good for one call per file.
            bundle.signature = std::move (*part.signature);
            bundle.unreadable = part.unreadable;
            contents.order.push_back (*part.path);

            for (auto& p : part.plugins)
            {
                if (! p.uri || ! p.name || ! p.maker || ! p.isEffect)
                    return {};

                // Within one bundle, a URI that occurs twice keeps the later plug-in.
                bundle.plugins[*p.uri] = { *p.name, *p.maker, p.hints, *p.isEffect };
            }
        }

        return contents;
    }

private:
    void takeTopLevel (const Value& v)
    {
        const auto& step = v.path[0];

        if (isMember (step, "format") && v.isString())
            format = v.text;
        else if (isMember (step, "version") && v.kind == json::Kind::number)
            version = std::string (v.raw);
        else if (isMember (step, "search path"))
            hasSearchPath = v.kind == json::Kind::array;
        else if (isMember (step, "bundles"))
            hasBundles = v.kind == json::Kind::array;
    }

    void takeBundleValue (PartBundle& bundle, const Value& v)
    {
        const auto n = v.path.size();

        if (n == 3 && isMember (v.path[2], "path") && v.isString())
            bundle.path = fromUtf8 (v.text);
        else if (n == 3 && isMember (v.path[2], "signature") && v.isString())
            bundle.signature = v.text;
        else if (n == 3 && isMember (v.path[2], "unreadable") && v.isString())
            bundle.unreadable = fromUtf8 (v.text);
        else if (n >= 5 && isMember (v.path[2], "plugins") && v.path[3].isIndex)
            takePluginValue (at (bundle.plugins, v.path[3]), v);
    }

    // A null effect leaves the optional empty, and the plug-in then counts as incomplete. A hint
    // that is not a string has no optional to leave empty, so it sets the unexpected flag, which
    // isWholeFor checks.
    void takePluginValue (PartBundle::Plugin& plugin, const Value& v)
    {
        const auto n = v.path.size();
        // In range because takeBundleValue passes on paths of at least five steps.
        const auto& step = v.path[4];

        if (n == 5 && isMember (step, "uri") && v.isString())
            plugin.uri = fromUtf8 (v.text);
        else if (n == 5 && isMember (step, "name") && v.isString())
            plugin.name = fromUtf8 (v.text);
        else if (n == 5 && isMember (step, "maker") && v.isString())
            plugin.maker = fromUtf8 (v.text);
        else if (n == 5 && isMember (step, "effect") && v.kind == json::Kind::literal && v.raw != "null")
            plugin.isEffect = v.raw == "true";
        else if (n == 6 && isMember (step, "hints") && v.path[5].isIndex)
        {
            if (v.isString())
                plugin.hints.add (fromUtf8 (v.text));
            else
                unexpected = true;
        }
    }

    std::optional<std::string> format, version;
    std::vector<std::optional<juce::String>> searchPath;
    std::vector<PartBundle> parts;
    bool isObject = false, hasBundles = false, hasSearchPath = false, unexpected = false;
};
} // namespace

juce::File lv2MetadataCache::location()
{
    return userCacheFile ("Korrin Audio/Varnel LV2 plug-ins.json");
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

    for (const auto& path : contents.order)
    {
        const auto found = contents.bundles.find (path);

        // Decided before any of the bundle's text is added, and "first" is cleared further down,
        // so a bundle passed over leaves no stray comma behind.
        if (found == contents.bundles.end() || ! isUtf8 (path.toStdString()) || ! isUtf8 (found->second.signature))
            continue;

        text += first ? "\n    { \"path\": " : ",\n    { \"path\": ";
        text += quote (path) + ",\n      \"signature\": " + json::quote (found->second.signature);

        if (found->second.unreadable.isNotEmpty())
            text += ",\n      \"unreadable\": " + quote (found->second.unreadable);

        text += ",\n      \"plugins\": [";
        first = false;
        auto firstPlugin = true;

        for (const auto& [uri, plugin] : found->second.plugins)
        {
            text += firstPlugin ? "\n        { \"uri\": " : ",\n        { \"uri\": ";
            text += quote (uri) + ", \"name\": " + quote (plugin.name) + ", \"maker\": " + quote (plugin.maker) + ", \"hints\": [";

            for (int h = 0; h < plugin.hints.size(); ++h)
                text += (h == 0 ? " " : ", ") + quote (plugin.hints[h]);

            // Closes the hints as the loop opened them: two hints give [ "a", "b" ] and none give
            // [].
            text += std::string (plugin.hints.isEmpty() ? "" : " ") + "], \"effect\": " + (plugin.isEffect ? "true" : "false") + " }";
            firstPlugin = false;
        }

        text += firstPlugin ? "] }" : "\n      ] }";
    }

    return text + (first ? "]\n}\n" : "\n  ]\n}\n");
}

std::optional<lv2MetadataCache::Contents> lv2MetadataCache::parse (std::string_view utf8, const juce::FileSearchPath& locations)
{
    FileText file;
    const auto parsed = json::read (utf8, kMaxDepth, [&] (const std::vector<json::Step>& path, json::Kind kind, std::string_view raw, const std::string& text)
                                    { file.take ({ path, kind, raw, text }); });

    // The collector may hold values from text that breaks off later, so the parser's verdict comes
    // first. The header check must come before contents(), which does not look at the unexpected
    // flag itself.
    if (! parsed || ! file.isWholeFor (locations))
        return {};

    return file.contents();
}

std::optional<lv2MetadataCache::Contents> lv2MetadataCache::load (const juce::File& file, const juce::FileSearchPath& locations)
{
    // A link in the file's place is not followed: what it points to is nobody's cache.
    const auto text = readRegularFile (file, kMaxFileBytes, false);
    return text ? parse (*text, locations) : std::nullopt;
}

bool lv2MetadataCache::save (const juce::File& file, const juce::FileSearchPath& locations, const Contents& contents)
{
    // One level each, the cache folder too: a folder that went away with its parent (a
    // removed home, a deleted temporary folder) is not made again.
    const auto folder = file.getParentDirectory();
    // mkdir makes one level, so the parent comes first. The results are ignored because a folder
    // that already exists is reported as an error as well; if one is really absent, the
    // replacement below cannot succeed and its result tells the caller.
    mkdir (folder.getParentDirectory().getFullPathName().toRawUTF8(), 0700);
    mkdir (folder.getFullPathName().toRawUTF8(), 0777);
    return replaceAtomically (file, toText (locations, contents), std::nullopt);
}
} // namespace varnel
