#include "CategoryMemory.h"

#include "AtomicFile.h"
#include "BundleReader.h"
#include "JsonReader.h"

#include "threads/ThreadChecks.h"

#include <algorithm>
#include <unordered_map>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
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

/** Holds an exclusive lock on a lock file for the life of the object, and removes the
    file before letting go, so that nothing stays beside the memory file. */
class ExclusiveLock
{
public:
    explicit ExclusiveLock (const juce::File& lockFile)
        : path (lockFile.getFullPathName().toStdString())
    {
        // Another process holds it only to read and replace the file; one that hangs
        // while holding it costs this click its entry, not the message thread.
        const auto deadline = juce::Time::getMillisecondCounter() + kLockWaitMs;

        while (fd < 0 && juce::Time::getMillisecondCounter() < deadline)
            if (! tryToTake())
                juce::Thread::sleep (1);
    }

    ~ExclusiveLock()
    {
        if (fd >= 0)
        {
            unlink (path.c_str());
            close (fd);
        }
    }

    bool isHeld() const { return fd >= 0; }

private:
    static constexpr juce::uint32 kLockWaitMs = 3000;

    /** False while another process holds the lock. */
    bool tryToTake()
    {
        const auto candidate = open (path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);

        if (candidate < 0)
            return false;

        if (flock (candidate, LOCK_EX | LOCK_NB) != 0)
        {
            close (candidate);
            return false;
        }

        // The holder before removed the file it locked: a lock on that one excludes no
        // one that opens the path now.
        struct stat held = {}, named = {};

        if (fstat (candidate, &held) != 0 || stat (path.c_str(), &named) != 0 || held.st_ino != named.st_ino || held.st_dev != named.st_dev)
        {
            close (candidate);
            return false;
        }

        fd = candidate;
        return true;
    }

    std::string path;
    int fd = -1;

    JUCE_DECLARE_NON_COPYABLE (ExclusiveLock)
};

/** JSON's white space only: a file of nothing else holds nothing to keep. Bytes, not
    text: the file may be any bytes at all. */
bool isBlank (std::string_view bytes)
{
    return std::all_of (bytes.begin(), bytes.end(), [] (char c)
                        { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; });
}

/** What a write starts from. */
struct OnDisk
{
    categoryMemory::Members members;
    /** The file's mode, for the new file; none when there is no file yet. */
    std::optional<mode_t> mode;
    /** The file does not read as members but holds something: kept beside the new one. */
    bool keepAside = false;
};

/** The file as a write would change it; nothing when it is to be left as it is. */
std::optional<OnDisk> lookAt (const juce::File& file)
{
    const auto path = file.getFullPathName();
    struct stat info = {};
    OnDisk result;

    if (stat (path.toRawUTF8(), &info) != 0)
        return errno == ENOENT ? std::optional<OnDisk> (result) : std::nullopt;

    // A folder, a device or a pipe in its place, a file the user made read-only, or one
    // too large to read: left as it is. The mode is asked too: the owner's write bit
    // says what the user meant, also where the process may write anyway.
    if (! S_ISREG (info.st_mode) || (info.st_mode & S_IWUSR) == 0 || access (path.toRawUTF8(), W_OK) != 0 || (size_t) info.st_size > categoryMemory::kMaxFileBytes)
        return {};

    const auto text = readRegularFile (file, categoryMemory::kMaxFileBytes);

    if (! text)
        return {};

    result.mode = info.st_mode;

    if (auto parsed = categoryMemory::parse (*text))
        result.members = std::move (*parsed);
    else
        result.keepAside = ! isBlank (*text);

    return result;
}

/** Whether the file already says what the description does. */
bool holds (const OnDisk& onDisk, const juce::PluginDescription& description)
{
    return std::any_of (onDisk.members.begin(), onDisk.members.end(), [&] (const auto& m)
                        { return m.name == description.fileOrIdentifier && m.category == description.category; });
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
    // It may wait for another process's write, up to the lock's limit.
    VARNEL_CHECK_MESSAGE_THREAD();

    if (description.category.isEmpty() || description.fileOrIdentifier.isEmpty())
        return;

    // A file kept elsewhere through a link stays there, and the link stays a link.
    const auto resolved = resolveLink (givenFile);

    if (! resolved)
        return;

    const auto& file = *resolved;

    // Under the lock the file on disk is what this change merges with: another process
    // that remembered something meanwhile keeps it.
    file.getParentDirectory().createDirectory();
    const ExclusiveLock lock (file.getSiblingFile (file.getFileName() + ".lock"));

    if (! lock.isHeld())
        return;

    auto now = lookAt (file);

    if (! now || holds (*now, description))
        return;

    auto& members = now->members;
    const auto found = std::find_if (members.begin(), members.end(), [&] (const auto& m)
                                     { return m.name == description.fileOrIdentifier; });

    if (found != members.end())
        *found = { description.fileOrIdentifier, description.category, {} };
    else
        members.push_back ({ description.fileOrIdentifier, description.category, {} });

    // What the user had is kept beside the new file, never lost.
    if (now->keepAside)
    {
        auto aside = file.getSiblingFile (file.getFileName() + ".unreadable");

        if (aside.exists())
            aside = aside.getNonexistentSibling();

        if (rename (file.getFullPathName().toRawUTF8(), aside.getFullPathName().toRawUTF8()) != 0)
            return;
    }

    replaceAtomically (file, categoryMemory::toText (members), now->mode);
}
} // namespace varnel
