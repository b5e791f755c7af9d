#include "remotehost/HelperLaunch.h"

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <unistd.h>

extern char** environ;

namespace varnel::remotehost
{
namespace
{
constexpr int childSocketFd = 3;
constexpr int childMemoryFd = 4;

// A copy above the descriptors the child is given, so that its dup2s cannot overwrite each other.
int highCopy (int fd) noexcept
{
    return fcntl (fd, F_DUPFD_CLOEXEC, 64);
}

/** The child's descriptors and signals, as launchHelper promises them. */
struct SpawnSettings
{
    SpawnSettings (int socket, int memory)
    {
        posix_spawn_file_actions_init (&actions);
        posix_spawnattr_init (&attributes);

        // Only the two descriptors go across, whatever the host left open without close-on-exec.
        posix_spawn_file_actions_adddup2 (&actions, socket, childSocketFd);
        posix_spawn_file_actions_adddup2 (&actions, memory, childMemoryFd);
        posix_spawn_file_actions_addclosefrom_np (&actions, childMemoryFd + 1);

        // The host may block or catch signals; the helper starts with the defaults.
        sigset_t none, all;
        sigemptyset (&none);
        sigfillset (&all);
        posix_spawnattr_setsigmask (&attributes, &none);
        posix_spawnattr_setsigdefault (&attributes, &all);
        posix_spawnattr_setflags (&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    }

    ~SpawnSettings()
    {
        posix_spawn_file_actions_destroy (&actions);
        posix_spawnattr_destroy (&attributes);
    }

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;

    JUCE_DECLARE_NON_COPYABLE (SpawnSettings)
};
} // namespace

pid_t launchHelper (const std::string& path, int childSocket, int memory, juce::String& error)
{
    const auto socketCopy = highCopy (childSocket);
    const auto memoryCopy = highCopy (memory);
    close (childSocket);

    const auto socketArg = std::to_string (childSocketFd);
    const auto memoryArg = std::to_string (childMemoryFd);
    char* argv[] = { const_cast<char*> (path.c_str()), const_cast<char*> ("--socket"), const_cast<char*> (socketArg.c_str()),
                     const_cast<char*> ("--memory"), const_cast<char*> (memoryArg.c_str()), nullptr };

    pid_t child = -1;
    int spawned = 0;

    {
        const SpawnSettings settings (socketCopy, memoryCopy);
        spawned = posix_spawn (&child, path.c_str(), &settings.actions, &settings.attributes, argv, environ);
    }

    close (socketCopy);
    close (memoryCopy);

    if (spawned != 0)
    {
        error = "The plug-in helper cannot be started: " + juce::String (std::strerror (spawned));
        return -1;
    }

    return child;
}

int openPidFd (int pid) noexcept
{
#ifdef SYS_pidfd_open
    const auto fd = (int) syscall (SYS_pidfd_open, pid, 0);
    return fd;
#else
    juce::ignoreUnused (pid);
    return -1;
#endif
}
} // namespace varnel::remotehost
