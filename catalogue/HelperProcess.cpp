/*
 * Runs a helper program with a time limit and hands back what it wrote to standard output, or
 * nothing if any step went wrong. The run function starts the child on a pipe, reads until the
 * pipe closes, then waits for the exit, with one deadline covering both the reading and the wait.
 * Output counts only when it is complete and the exit was not seen to fail. Checking the exit
 * leaves the child unreaped, so the caller of endedWell must reap it afterwards.
 */
#include "HelperProcess.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace varnel::helperProcess
{
// Monotonic, so setting the system clock moves no deadline; the values mean something only against
// each other.
std::int64_t millisecondsNow() noexcept
{
    return std::chrono::duration_cast<std::chrono::milliseconds> (std::chrono::steady_clock::now().time_since_epoch()).count();
}

bool isRunnable (const juce::File& helper)
{
    return helper.existsAsFile() && access (helper.getFullPathName().toRawUTF8(), X_OK) == 0;
}

pid_t spawn (const std::string& helper, const std::vector<std::string>& arguments, int& output)
{
    int fds[2] {};

    if (pipe2 (fds, O_CLOEXEC) != 0)
        return -1;

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init (&actions);
    posix_spawnattr_init (&attributes);

    // Its input and its errors go nowhere: a plug-in's chatter is no business of the host's.
    posix_spawn_file_actions_addopen (&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2 (&actions, fds[1], 1);
    posix_spawn_file_actions_addopen (&actions, 2, "/dev/null", O_WRONLY, 0);
    // Actions run in the order added, so the pipe is already on descriptor 1 when everything from
    // 3 up is closed.
    posix_spawn_file_actions_addclosefrom_np (&actions, 3);

    // The host may block or catch signals; the helper starts with the defaults.
    sigset_t none, all;
    sigemptyset (&none);
    sigfillset (&all);
    posix_spawnattr_setsigmask (&attributes, &none);
    posix_spawnattr_setsigdefault (&attributes, &all);
    posix_spawnattr_setflags (&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::vector<char*> argv { const_cast<char*> (helper.c_str()) };

    for (const auto& argument : arguments)
        argv.push_back (const_cast<char*> (argument.c_str()));

    argv.push_back (nullptr);
    pid_t child = -1;
    const auto spawned = posix_spawn (&child, helper.c_str(), &actions, &attributes, argv.data(), environ);

    posix_spawn_file_actions_destroy (&actions);
    posix_spawnattr_destroy (&attributes);
    // The child must hold the only write end: with this copy open, readAll would never see end of
    // file.
    close (fds[1]);

    if (spawned != 0)
    {
        close (fds[0]);
        return -1;
    }

    output = fds[0];
    return child;
}

bool readAll (int output, std::string& answer, size_t maxBytes, std::int64_t deadlineMs)
{
    char chunk[4096];

    for (;;)
    {
        const auto left = deadlineMs - millisecondsNow();

        if (left <= 0)
            return false;

        pollfd p { output, POLLIN, 0 };
        // Waits a second at most, then works out the time left again: with 2500 ms left it waits
        // up to 1000, with 300 left up to 300.
        const auto ready = poll (&p, 1, (int) juce::jmin<std::int64_t> (left, 1000));

        if (ready < 0 && errno != EINTR)
            return false;

        if (ready <= 0)
            continue;

        const auto got = ::read (output, chunk, sizeof (chunk));

        if (got == 0)
            return true;

        if (got < 0)
        {
            if (errno == EINTR || errno == EAGAIN)
                continue;

            return false;
        }

        answer.append (chunk, (size_t) got);

        // Checked after appending, so exactly maxBytes passes and the string can overshoot by one
        // chunk at most.
        if (answer.size() > maxBytes)
            return false;
    }
}

std::optional<std::string> run (const juce::File& helper, const std::vector<std::string>& arguments, size_t maxBytes, int timeoutMs)
{
    if (! isRunnable (helper))
        return {};

    int output = -1;
    const auto child = spawn (helper.getFullPathName().toStdString(), arguments, output);

    if (child < 0)
        return {};

    const auto deadline = millisecondsNow() + timeoutMs;
    std::string answer;
    const auto whole = readAll (output, answer, maxBytes, deadline);
    close (output);
    // After a failed read the deadline of 0 has already passed, so a child still running is killed
    // at the first check.
    const auto ended = endedWell (child, whole ? deadline : 0);
    waitpid (child, nullptr, 0);

    if (! whole || ! ended)
        return {};

    return answer;
}

bool endedWell (pid_t child, std::int64_t deadlineMs)
{
    for (;;)
    {
        siginfo_t info {};
        // WNOWAIT keeps the ended child's pid reserved, so the kill below cannot hit another
        // process. With WNOHANG, a child still running gives 0 and leaves si_pid at zero.
        const auto r = waitid (P_PID, (id_t) child, &info, WEXITED | WNOHANG | WNOWAIT);

        if (r == 0 && info.si_pid == child)
            return info.si_code == CLD_EXITED && info.si_status == 0;

        // Reaped by a handler of the host's own: its answer alone tells.
        if (r < 0 && errno == ECHILD)
            return true;

        if (r < 0 && errno != EINTR)
            return false;

        if (millisecondsNow() >= deadlineMs)
        {
            ::kill (child, SIGKILL);
            waitid (P_PID, (id_t) child, &info, WEXITED | WNOWAIT);
            return false;
        }

        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }
}
} // namespace varnel::helperProcess
