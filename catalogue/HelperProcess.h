#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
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

/** Waits for the helper to end by itself until the deadline, then kills it; true when it
    ended with status 0. It is left unreaped, so that its process ID stays its own until
    nobody can kill it any more; the caller reaps it. */
bool endedWell (pid_t child, std::int64_t deadlineMs);
} // namespace varnel::helperProcess
