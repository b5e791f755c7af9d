#pragma once

#include <juce_core/juce_core.h>

#include <string>
#include <sys/types.h>

namespace varnel::remotehost
{
/** Starts the helper at `path` with the child's end of the socket and the shared memory
    as its only descriptors (3 and 4, named on its command line) and the default signal
    handling, whatever the host left open or changed. The parent's copy of `childSocket`
    is closed here. The child's id, or -1 with the reason. */
pid_t launchHelper (const std::string& path, int childSocket, int memory, juce::String& error);

/** A descriptor that becomes readable when the process ends, or -1 where there is none. */
int openPidFd (int pid) noexcept;
} // namespace varnel::remotehost
