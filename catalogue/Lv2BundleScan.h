#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <sys/stat.h>
#include <sys/types.h>

namespace varnel
{
/** What each folder under the LV2 locations held when it was last listed. A folder's
    entries change only with its modification time, so a check lists again only the
    folders whose times moved; the Turtle files themselves are stated at every check,
    since writing a file in place leaves its folder's times alone. */
class Lv2FolderListings
{
public:
    /** Entry names with their listed types (`DT_DIR`, ...). */
    using Entries = std::vector<std::pair<std::string, unsigned char>>;

    /** The entries of an open folder whose stat is given. */
    const Entries& entriesOf (int folder, const struct stat& info);

    /** Drops the folders the last check did not meet. */
    void forgetUnseen();

private:
    using FolderId = std::pair<dev_t, ino_t>;

    struct Listing
    {
        int64_t modifiedNs = 0, changedNs = 0;
        bool trusted = false;
        Entries entries;
    };

    std::map<FolderId, Listing> kept, seen;
};

/** A bundle folder and what its metadata depends on: its Turtle files, their sizes,
    inodes and times. */
struct FoundLv2Bundle
{
    juce::String path;
    std::string signature;
};

/** The bundles in the locations, in location order and by name within one, with their
    signatures; nothing when asked to stop. A write, a replacement or a change of
    attributes of a Turtle file all change its bundle's signature. */
std::optional<std::vector<FoundLv2Bundle>> findLv2Bundles (const juce::FileSearchPath& locations, const std::atomic<bool>& stopping, Lv2FolderListings& listings);
} // namespace varnel
