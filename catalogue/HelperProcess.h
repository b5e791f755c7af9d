#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

/** Running varnel-helper for an answer the catalogue needs: the helper reads what this
    process must never open itself, and only its output comes back. */
namespace varnel::helperProcess
{
std::int64_t millisecondsNow() noexcept;

/** True when the file exists and may be executed. */
bool isRunnable (const juce::File& helper);

/** Starts the helper with the arguments, its standard output on a pipe (returned in
    `output`) and nothing else of ours; -1 when it cannot be started. */
pid_t spawn (const std::string& helper, const std::vector<std::string>& arguments, int& output);

/** Reads the helper's output until it closes it (true), or until it has written more
    than `maxBytes` or the deadline passes (false). */
bool readAll (int output, std::string& answer, size_t maxBytes, std::int64_t deadlineMs);

/** Runs the helper with the arguments and returns what it wrote, when it closed its
    output and ended with status 0 within the time; a helper still running then is
    killed. Nothing when it could not be started or failed. */
std::optional<std::string> run (const juce::File& helper, const std::vector<std::string>& arguments, size_t maxBytes, int timeoutMs);

/** Waits for the helper to end by itself until the deadline, then kills it; true when it
    ended with status 0. It is left unreaped, so that its process ID stays its own until
    nobody can kill it any more; the caller reaps it. */
bool endedWell (pid_t child, std::int64_t deadlineMs);
} // namespace varnel::helperProcess
