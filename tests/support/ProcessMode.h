#pragma once

#include "processor/SavedSetup.h"
#include "processor/StartupHooks.h"

#include <cstdlib>
#include <cstring>

namespace varnel::test
{
/** Whether the tests' processors run what they host in a helper process of their own:
    "VARNEL_BENCH_PROCESS", which the built plug-in reads too, so that CTest runs each
    hosting test executable once with "own" and once with "in". Unset, the default. */
inline bool runsInOwnProcess()
{
    const auto* process = std::getenv ("VARNEL_BENCH_PROCESS");

    if (process != nullptr && std::strcmp (process, "in") == 0)
        return false;

    if (process != nullptr && std::strcmp (process, "own") == 0)
        return true;

    return varnel::SavedSetup::ownProcessByDefault;
}

/** Start-up hooks that ask only for the mode the tests run in. */
inline varnel::StartupHooks processHooks()
{
    varnel::StartupHooks hooks;
    hooks.ownProcess = runsInOwnProcess();
    return hooks;
}
} // namespace varnel::test
