#include "Lv2BundleScan.h"

#include "FileTimes.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <set>
#include <string_view>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace varnel
{
namespace
{
using FolderIds = std::set<std::pair<dev_t, ino_t>>;

/** The names and listed types of an open folder's entries, "." and ".." left out; false
    when the listing failed part way. The descriptor stays open. */
bool listEntries (int folder, Lv2FolderListings::Entries& entries)
{
#if defined(__GLIBC__)
    // Read straight from the descriptor: a directory stream would stat it and set its
    // flags again, three calls more for each of the hundreds of folders at every check.
    alignas (struct dirent64) char buffer[16384];

    for (;;)
    {
        const auto got = getdents64 (folder, buffer, sizeof (buffer));

        if (got <= 0)
            return got == 0;

        for (ssize_t offset = 0; offset < got;)
        {
            const auto* entry = reinterpret_cast<const struct dirent64*> (buffer + offset);
            const std::string_view name (entry->d_name);

            if (name != "." && name != "..")
                entries.emplace_back (name, entry->d_type);

            offset += entry->d_reclen;
        }
    }
#else
    const auto copy = dup (folder);
    auto* dir = copy >= 0 ? fdopendir (copy) : nullptr;

    if (dir == nullptr)
    {
        if (copy >= 0)
            close (copy);

        return false;
    }

    errno = 0;

    while (const auto* entry = readdir (dir))
    {
        const std::string_view name (entry->d_name);

        if (name != "." && name != "..")
            entries.emplace_back (name, entry->d_type);
    }

    const auto complete = errno == 0;
    closedir (dir);
    return complete;
#endif
}

/** Appends a line per Turtle file under an open folder: its path, size, inode and
    change times. The folder's descriptor is taken over. Each real folder is walked
    once, so links that point back up end. */
void addTurtleFiles (int folder, const std::string& prefix, std::vector<std::string>& lines, int depth, FolderIds& walked, Lv2FolderListings& listings)
{
    struct stat self = {};

    if (fstat (folder, &self) != 0 || ! walked.insert ({ self.st_dev, self.st_ino }).second)
    {
        close (folder);
        return;
    }

    for (const auto& [name, type] : listings.entriesOf (folder, self))
    {
        const auto isTurtle = name.size() > 4 && name.compare (name.size() - 4, 4, ".ttl") == 0;
        const auto mayBeFolder = type == DT_DIR || type == DT_LNK || type == DT_UNKNOWN;

        if (! (isTurtle || mayBeFolder))
            continue;

        // Relative to the open folder, so the kernel does not walk the whole path again. A
        // plain folder needs no stat: the one of its opened descriptor tells if it was walked.
        struct stat info = {};

        if (type != DT_DIR && fstatat (folder, name.c_str(), &info, 0) != 0)
            continue;

        if (type == DT_DIR || S_ISDIR (info.st_mode))
        {
            if (depth < 8 && (type == DT_DIR || walked.count ({ info.st_dev, info.st_ino }) == 0))
            {
                const auto sub = openat (folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);

                if (sub >= 0)
                    addTurtleFiles (sub, prefix + name + "/", lines, depth + 1, walked, listings);
            }
        }
        else if (isTurtle && S_ISREG (info.st_mode))
        {
            const auto& modified = fileTimes::modified (info);
            const auto& changed = fileTimes::changed (info);
            lines.push_back (prefix + name + "|" + std::to_string (info.st_size) + "|" + std::to_string (info.st_ino) + "|" + std::to_string (modified.tv_sec) + "." + std::to_string (modified.tv_nsec) + "|" + std::to_string (changed.tv_sec) + "." + std::to_string (changed.tv_nsec));
        }
    }

    close (folder);
}

/** What a bundle's metadata depends on: its Turtle files. A write, a replacement or a
    change of attributes all change the file's change time, so any of them shows. */
std::string signatureOf (const std::string& bundle, Lv2FolderListings& listings)
{
    std::vector<std::string> lines;
    FolderIds walked;
    const auto folder = open (bundle.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);

    if (folder >= 0)
        addTurtleFiles (folder, {}, lines, 0, walked, listings);

    std::sort (lines.begin(), lines.end());
    std::string signature;

    for (const auto& line : lines)
        signature += line + "\n";

    return signature;
}

/** The folders in a location, by name, links to folders too; hidden ones as well. */
std::vector<std::string> foldersIn (const std::string& location)
{
    std::vector<std::string> names;

    if (auto* dir = opendir (location.c_str()))
    {
        while (const auto* entry = readdir (dir))
        {
            const std::string_view name (entry->d_name);

            if (name == "." || name == "..")
                continue;

            // The listing tells a plain folder without a stat; a link or an unknown type is asked.
            struct stat info = {};
            const auto isFolder = entry->d_type == DT_DIR || ((entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) && fstatat (dirfd (dir), entry->d_name, &info, 0) == 0 && S_ISDIR (info.st_mode));

            if (isFolder)
                names.emplace_back (name);
        }

        closedir (dir);
    }

    std::sort (names.begin(), names.end());
    return names;
}

} // namespace

const Lv2FolderListings::Entries& Lv2FolderListings::entriesOf (int folder, const struct stat& info)
{
    const FolderId id { info.st_dev, info.st_ino };
    const auto modified = fileTimes::nanosecondsOf (fileTimes::modified (info));
    const auto changed = fileTimes::nanosecondsOf (fileTimes::changed (info));
    const auto isCurrent = [&] (const Listing& listing)
    { return listing.trusted && listing.modifiedNs == modified && listing.changedNs == changed; };

    if (const auto met = seen.find (id); met != seen.end() && isCurrent (met->second))
        return met->second.entries;

    auto& seenNow = seen[id];

    if (const auto known = kept.find (id); known != kept.end() && isCurrent (known->second))
    {
        seenNow = std::move (known->second);
        kept.erase (known);
        return seenNow.entries;
    }

    // A folder changed within the file system's time granularity might change again
    // unseen, so it is listed again until its times are old enough to trust; so is
    // one whose listing failed part way.
    seenNow = { modified, changed, modified < fileTimes::nowNs() - fileTimes::settleNs, {} };
    seenNow.trusted = listEntries (folder, seenNow.entries) && seenNow.trusted;
    return seenNow.entries;
}

void Lv2FolderListings::forgetUnseen()
{
    kept = std::move (seen);
    seen.clear();
}

std::optional<std::vector<FoundLv2Bundle>> findLv2Bundles (const juce::FileSearchPath& locations, const std::atomic<bool>& stopping, Lv2FolderListings& listings)
{
    std::vector<FoundLv2Bundle> found;

    for (int i = 0; i < locations.getNumPaths(); ++i)
    {
        const auto location = locations[i].getFullPathName().toStdString();
        const auto prefix = location.empty() || location.back() != '/' ? location + "/" : location;

        for (const auto& name : foldersIn (location))
        {
            if (stopping)
                return {};

            const auto path = prefix + name;
            found.push_back ({ juce::String::fromUTF8 (path.c_str()), signatureOf (path, listings) });
        }
    }

    return found;
}
} // namespace varnel
