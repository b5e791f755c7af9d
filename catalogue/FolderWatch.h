#pragma once

#include <memory>
#include <string>
#include <unordered_set>

namespace varnel
{
/** Tells whether anything changed in a set of folders: an entry made, removed, renamed,
    written or given new attributes, or a folder itself removed or moved (inotify).

    A folder is watched as its path names it now, links followed. Watching is not
    possible everywhere (no inotify, the user's limit of watches reached): then
    isAvailable() is false, or watch() says so, and the caller checks as it would
    without one. Not thread-safe: its owner serialises the calls. */
class FolderWatch
{
public:
    FolderWatch();
    ~FolderWatch();

    bool isAvailable() const noexcept { return fd >= 0; }

    enum class Result
    {
        alreadyWatched,
        added,
        /** Nothing there (or no folder): a watch of its parent sees it come. */
        missing,
        failed
    };

    Result watch (const std::string& folder);

    /** True when anything happened in the watched folders since the last call (or
        the kernel's queue overflowed, which may have lost some of it). */
    bool takeChanges();

private:
    int fd = -1;
    std::unordered_set<int> watches;

    FolderWatch (const FolderWatch&) = delete;
    FolderWatch& operator= (const FolderWatch&) = delete;
};
} // namespace varnel
