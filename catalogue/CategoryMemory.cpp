#include "CategoryMemory.h"

#include "AtomicFile.h"
#include "BundleReader.h"
#include "JsonReader.h"

#include <unordered_map>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace varnel
{
namespace
{
// Deeper than any hand-edited file; a deeper one reads as unreadable.
constexpr int kMaxDepth = 64;

juce::String fromUtf8 (const std::string& text)
{
    return juce::String::fromUTF8 (text.data(), (int) text.size());
}

/** The file a link points to, as the user keeps it; the path itself otherwise. */
std::optional<juce::File> resolveLink (const juce::File& file)
{
    struct stat info = {};

    if (lstat (file.getFullPathName().toRawUTF8(), &info) != 0 || ! S_ISLNK (info.st_mode))
        return file;

    char resolved[PATH_MAX];

    if (realpath (file.getFullPathName().toRawUTF8(), resolved) == nullptr)
        return {};

    return juce::File (juce::String::fromUTF8 (resolved));
}
} // namespace

juce::File categoryMemory::location()
{
    const auto relative = "Korrin Audio/Varnel categories.json";

#if JUCE_MAC || JUCE_IOS
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile ("Application Support")
        .getChildFile (relative);
#else
    // The framework reads only user-dirs.dirs here, not the variable itself; a relative
    // value is not valid by the XDG rules.
    const auto configHome = juce::SystemStats::getEnvironmentVariable ("XDG_CONFIG_HOME", {});
    const auto base = juce::File::isAbsolutePath (configHome) ? juce::File (configHome)
                                                              : juce::File ("~/.config");
    return base.getChildFile (relative);
#endif
}

std::optional<categoryMemory::Members> categoryMemory::parse (std::string_view utf8)
{
    Members members;
    std::unordered_map<std::string, size_t> indexOf;
    bool isObject = false;

    const auto parsed = json::read (utf8, kMaxDepth, [&] (const std::vector<json::Step>& path, json::Kind kind, std::string_view raw, const std::string& text)
                                    {
        if (path.empty())
        {
            isObject = kind == json::Kind::object;
            return;
        }

        if (path.size() != 1 || path[0].isIndex)
            return;

        Member member { fromUtf8 (path[0].name), {}, {} };

        if (kind == json::Kind::string)
            member.category = fromUtf8 (text);
        else
            member.otherValue = std::string (raw);

        if (const auto [found, added] = indexOf.emplace (path[0].name, members.size()); added)
            members.push_back (std::move (member));
        else
            members[found->second] = std::move (member); });

    if (! parsed || ! isObject)
        return {};

    return members;
}

std::string categoryMemory::toText (const Members& members)
{
    if (members.empty())
        return "{}";

    std::string text ("{");

    for (size_t i = 0; i < members.size(); ++i)
    {
        const auto& m = members[i];
        text += i == 0 ? "\r\n  " : ",\r\n  ";
        text += json::quote (m.name.toStdString()) + ": ";
        text += m.category ? json::quote (m.category->toStdString()) : m.otherValue;
    }

    return text + "\r\n}";
}

std::optional<categoryMemory::Members> categoryMemory::read (const juce::File& file)
{
    const auto text = readRegularFile (file, kMaxFileBytes);
    return text ? parse (*text) : std::nullopt;
}

std::unordered_map<juce::String, juce::String> categoryMemory::categories (const std::optional<Members>& members)
{
    std::unordered_map<juce::String, juce::String> result;
    result.reserve (members ? members->size() : 0);

    if (members)
        for (const auto& m : *members)
            if (m.category)
                result[m.name] = *m.category;

    return result;
}

void rememberCategory (const juce::PluginDescription& description)
{
    rememberCategory (description, categoryMemory::location());
}

void rememberCategory (const juce::PluginDescription& description, const juce::File& givenFile)
{
    if (description.category.isEmpty() || description.fileOrIdentifier.isEmpty())
        return;

    // A file kept elsewhere through a link stays there, and the link stays a link.
    const auto resolved = resolveLink (givenFile);

    if (! resolved)
        return;

    const auto& file = *resolved;
    const auto path = file.getFullPathName();
    struct stat info = {};
    std::optional<mode_t> mode;
    categoryMemory::Members members;
    auto keepAside = false;

    if (stat (path.toRawUTF8(), &info) == 0)
    {
        // A folder, a device or a pipe in its place, a file the user made read-only,
        // or one too large to read: leave it as it is.
        // The mode is asked too: the owner's write bit says what the user meant, also
        // where the process may write anyway.
        if (! S_ISREG (info.st_mode) || (info.st_mode & S_IWUSR) == 0 || access (path.toRawUTF8(), W_OK) != 0 || (size_t) info.st_size > categoryMemory::kMaxFileBytes)
            return;

        const auto text = readRegularFile (file, categoryMemory::kMaxFileBytes);

        if (! text)
            return;

        mode = info.st_mode;

        if (auto parsed = categoryMemory::parse (*text))
            members = std::move (*parsed);
        else
            keepAside = ! juce::String::fromUTF8 (text->data(), (int) text->size()).trim().isEmpty();
    }
    else if (errno != ENOENT)
    {
        return;
    }

    const auto found = std::find_if (members.begin(), members.end(), [&] (const auto& m)
                                     { return m.name == description.fileOrIdentifier; });

    if (found != members.end() && found->category == description.category)
        return;

    if (found != members.end())
        *found = { description.fileOrIdentifier, description.category, {} };
    else
        members.push_back ({ description.fileOrIdentifier, description.category, {} });

    file.getParentDirectory().createDirectory();

    // What the user had is kept beside the new file, never lost.
    if (keepAside)
    {
        auto aside = file.getSiblingFile (file.getFileName() + ".unreadable");

        if (aside.exists())
            aside = aside.getNonexistentSibling();

        if (rename (path.toRawUTF8(), aside.getFullPathName().toRawUTF8()) != 0)
            return;
    }

    replaceAtomically (file, categoryMemory::toText (members), mode);
}
} // namespace varnel
