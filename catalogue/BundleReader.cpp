#include "BundleReader.h"

#include "JsonReader.h"

#include <algorithm>
#include <cctype>
#include <set>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace varnel
{
std::optional<ModuleInfo> parseModuleInfo (std::string_view text)
{
    ModuleInfo info;
    std::optional<juce::String> vendor;

    const auto parsed = json::read (text, kMaxModuleInfoDepth, [&] (const std::vector<json::Step>& path, json::Kind kind, std::string_view, const std::string& value)
                                    {
        if (kind != json::Kind::string)
            return;

        if (path.size() == 2 && !path[0].isIndex && path[0].name == "Factory Info" && !path[1].isIndex && path[1].name == "Vendor")
            vendor = juce::String::fromUTF8 (value.data(), (int) value.size()).trim();

        if (path.size() == 4 && !path[0].isIndex && path[0].name == "Classes" && path[1].isIndex
            && !path[2].isIndex && path[2].name == "Sub Categories" && path[3].isIndex)
            info.subCategories.addIfNotAlreadyThere (juce::String::fromUTF8 (value.data(), (int) value.size())); });

    if (! parsed)
        return {};

    // A member given twice counts with its last value, as object readers keep it.
    info.vendor = vendor.value_or (juce::String());
    return info;
}

std::optional<std::string> readRegularFile (const juce::File& file, size_t maxBytes, bool followLinks)
{
    // Non-blocking, so that a pipe put in the file's place cannot hold the caller.
    const auto fd = open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | (followLinks ? 0 : O_NOFOLLOW));

    if (fd < 0)
        return {};

    std::optional<std::string> content;
    struct stat info = {};

    if (fstat (fd, &info) == 0 && S_ISREG (info.st_mode) && (size_t) info.st_size <= maxBytes)
    {
        std::string bytes ((size_t) info.st_size, '\0');
        size_t done = 0;

        while (done < bytes.size())
        {
            const auto got = ::read (fd, bytes.data() + done, bytes.size() - done);

            if (got <= 0)
                break;

            done += (size_t) got;
        }

        // A file that shrank reads as what is left; one that grew is not read past its size.
        bytes.resize (done);
        content = std::move (bytes);
    }

    close (fd);
    return content;
}

namespace
{
bool hasExtension (std::string_view name, std::string_view extension) noexcept
{
    return name.size() >= extension.size() && std::equal (extension.begin(), extension.end(), name.end() - (std::ptrdiff_t) extension.size(), [] (char a, char b)
                                                          { return std::tolower ((unsigned char) a) == std::tolower ((unsigned char) b); });
}

using FileId = std::pair<dev_t, ino_t>;

/** A path to visit; a bundle that the folder listing showed to be no link carries its
    identity, so that it needs no stat of its own. */
struct Pending
{
    std::string path;
    bool isRoot = false;
    std::optional<FileId> bundle;
};
} // namespace

juce::StringArray findBundles (const juce::FileSearchPath& folders, const juce::String& extension, std::vector<std::string>* walkedFolders)
{
    // Enough for any real plug-in tree; a hostile one stops here rather than hold the click.
    constexpr size_t kMaxFolders = 20000;

    const auto wanted = extension.toStdString();
    juce::StringArray found;
    std::set<FileId> walked, listed;

    for (int i = 0; i < folders.getNumPaths(); ++i)
    {
        std::vector<Pending> pending { { folders[i].getFullPathName().toStdString(), true, {} } };

        while (! pending.empty())
        {
            const auto next = std::move (pending.back());
            pending.pop_back();

            if (next.bundle)
            {
                if (listed.insert (*next.bundle).second)
                    found.add (juce::String::fromUTF8 (next.path.c_str()));

                continue;
            }

            struct stat info = {};

            if (stat (next.path.c_str(), &info) != 0)
                continue;

            const auto id = std::make_pair (info.st_dev, info.st_ino);

            if (! next.isRoot && hasExtension (next.path.substr (next.path.rfind ('/') + 1), wanted))
            {
                if (listed.insert (id).second)
                    found.add (juce::String::fromUTF8 (next.path.c_str()));

                continue;
            }

            if (! S_ISDIR (info.st_mode) || ! walked.insert (id).second || walked.size() > kMaxFolders)
                continue;

            if (walkedFolders != nullptr)
                walkedFolders->push_back (next.path);

            std::vector<std::pair<std::string, std::optional<FileId>>> entries;

            if (auto* dir = opendir (next.path.c_str()))
            {
                while (const auto* entry = readdir (dir))
                {
                    const std::string_view name (entry->d_name);

                    if (name == "." || name == "..")
                        continue;

                    // A folder or file as listed is no link: its inode and the folder's device name it.
                    const auto isPlain = entry->d_type == DT_DIR || entry->d_type == DT_REG;
                    entries.emplace_back (name, isPlain && hasExtension (name, wanted) ? std::optional<FileId> ({ info.st_dev, entry->d_ino }) : std::nullopt);
                }

                closedir (dir);
            }

            // Reversed onto the stack, so that they come off it in name order.
            std::sort (entries.rbegin(), entries.rend(), [] (const auto& a, const auto& b)
                       { return a.first < b.first; });
            const auto prefix = next.path.back() == '/' ? next.path : next.path + "/";

            for (auto& [name, bundle] : entries)
                pending.push_back ({ prefix + name, false, bundle });
        }
    }

    return found;
}
} // namespace varnel
