/*
 * Scans /proc for this process's helper children, holds a pidfd on each one that hosts plug-ins,
 * and polls those descriptors to learn that one has ended. look() has to find a helper while it
 * still runs, because anyEnded() asks only about the descriptors look() stored. killAll() shares
 * none of that state and scans afresh.
 */
#include "HelperWatch.h"

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace varnel::render
{
namespace
{
// Compared whole with the name in stat, which Linux cuts to 15 characters; these 13 fit.
constexpr const char* kHelperName = "varnel-helper";

/** Whether a helper runs plug-ins ("--socket"), rather than describing a bundle. */
bool hostsPlugins (int pid)
{
    char path[64], line[256] = {};
    std::snprintf (path, sizeof (path), "/proc/%d/cmdline", pid);
    auto* file = std::fopen (path, "r");

    if (file == nullptr)
        return false;

    const auto length = std::fread (line, 1, sizeof (line) - 1, file);
    std::fclose (file);
    // Arguments in cmdline are separated by NULs, so strlen stops after the program's path and the
    // next argument starts one byte on. The length test rejects a process without one.
    const auto program = std::strlen (line);
    return program + 1 < length && std::strcmp (line + program + 1, "--socket") == 0;
}

/** This process's living children named as the helper is. /proc/<pid>/task/<tid>/children
    is not in every kernel, so each process's stat is read: "pid (name) state ppid ...". */
std::vector<int> helperChildren (bool hostingOnly)
{
    std::vector<int> found;
    const auto self = getpid();
    auto* dir = opendir ("/proc");

    if (dir == nullptr)
        return found;

    while (auto* entry = readdir (dir))
    {
        const auto pid = std::atoi (entry->d_name);

        // Entries that are not processes, such as "self", give 0 here.
        if (pid <= 0)
            continue;

        char path[64], stat[512] = {};
        std::snprintf (path, sizeof (path), "/proc/%d/stat", pid);
        auto* file = std::fopen (path, "r");

        // A process can end between the listing and this open.
        if (file == nullptr)
            continue;

        const auto length = std::fread (stat, 1, sizeof (stat) - 1, file);
        std::fclose (file);
        stat[length] = 0;

        const auto* open = std::strchr (stat, '(');
        // The last bracket, as the name may itself contain ")".
        const auto* close = std::strrchr (stat, ')');
        char state = 0;
        int parent = 0;

        if (open == nullptr || close == nullptr || std::sscanf (close + 1, " %c %d", &state, &parent) != 2)
            continue;

        const auto nameLength = (size_t) (close - open - 1);

        // A zombie has ended already: one of an earlier load, not yet reaped.
        if (parent == self && state != 'Z' && nameLength == std::strlen (kHelperName) && std::strncmp (open + 1, kHelperName, nameLength) == 0 && (! hostingOnly || hostsPlugins (pid)))
            found.push_back (pid);
    }

    closedir (dir);
    return found;
}
} // namespace

juce::String crashText (const juce::String& plugin, juce::int64 sample, double sampleRate)
{
    // Rounded to whole milliseconds before the split, so that carries reach the minutes: 59.9996 s
    // gives 60000 ms and reads 1:00.000, not 0:60.000.
    const auto ms = (juce::int64) std::llround ((double) sample * 1000.0 / sampleRate);
    const auto seconds = juce::String ((int) (ms / 1000 % 60)).paddedLeft ('0', 2) + "." + juce::String ((int) (ms % 1000)).paddedLeft ('0', 3);
    return plugin + " crashed at " + juce::String (ms / 60000) + ":" + seconds + " into the render";
}

HelperWatch::~HelperWatch()
{
    for (auto fd : pidFds)
        close (fd);
}

void HelperWatch::look()
{
    // The first call that finds a helper fixes the set; until then each call scans again.
    if (! pids.empty())
        return;

    for (auto pid : helperChildren (true))
    {
        const auto fd = (int) syscall (SYS_pidfd_open, pid, 0);

        // A helper that ended since the scan gives -1 and is left out.
        if (fd >= 0)
        {
            pids.push_back (pid);
            pidFds.push_back (fd);
        }
    }
}

bool HelperWatch::anyEnded() const
{
    // A pidfd reads as ready once its process has ended.
    return std::any_of (pidFds.begin(), pidFds.end(), [] (int fd)
                        {
                            pollfd p { fd, POLLIN, 0 };
                            // A zero timeout makes this a query that never waits.
                            return poll (&p, 1, 0) > 0; });
}

void HelperWatch::killAll()
{
    for (auto pid : helperChildren (false))
        kill (pid, SIGKILL);
}
} // namespace varnel::render
