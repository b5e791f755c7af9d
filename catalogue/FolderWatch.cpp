#include "FolderWatch.h"

#include <cerrno>
#include <cstddef>
#include <cstring>

#if defined(__linux__)
#include <sys/inotify.h>
#include <unistd.h>
#endif

namespace varnel
{
#if defined(__linux__)
namespace
{
// What changes a folder's listing or a file in it; reads and opens are left out, so
// that reading the files does not count as a change.
constexpr uint32_t kMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
} // namespace

FolderWatch::FolderWatch()
    : fd (inotify_init1 (IN_NONBLOCK | IN_CLOEXEC))
{
}

FolderWatch::~FolderWatch()
{
    if (fd >= 0)
        close (fd);
}

FolderWatch::Result FolderWatch::watch (const std::string& folder)
{
    if (fd < 0)
        return Result::failed;

    // Asked again each time: the path may name another folder than when it was watched.
    const auto wd = inotify_add_watch (fd, folder.c_str(), kMask);

    if (wd < 0)
        return errno == ENOENT || errno == ENOTDIR ? Result::missing : Result::failed;

    return watches.insert (wd).second ? Result::added : Result::alreadyWatched;
}

bool FolderWatch::takeChanges()
{
    if (fd < 0)
        return true;

    alignas (inotify_event) char buffer[16384];
    auto changed = false;

    for (;;)
    {
        const auto got = read (fd, buffer, sizeof (buffer));

        if (got <= 0)
            break;

        changed = true;

        for (ptrdiff_t at = 0; at + (ptrdiff_t) sizeof (inotify_event) <= got;)
        {
            inotify_event event;
            std::memcpy (&event, buffer + at, sizeof (event));

            // A folder removed, or on a file system that went away: watched no more.
            if ((event.mask & IN_IGNORED) != 0)
                watches.erase (event.wd);

            at += (ptrdiff_t) (sizeof (inotify_event) + event.len);
        }
    }

    return changed;
}
#else
FolderWatch::FolderWatch() = default;
FolderWatch::~FolderWatch() = default;

FolderWatch::Result FolderWatch::watch (const std::string&)
{
    return Result::failed;
}

bool FolderWatch::takeChanges()
{
    return true;
}
#endif
} // namespace varnel
