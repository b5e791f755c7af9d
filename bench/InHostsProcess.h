#pragma once

#include "processor/StartupHooks.h"

namespace varnel::bench
{
/** A processor that hosts in the process it runs in. These benchmarks set hosting through
    Korrin Varnel against hosting directly; what a helper process adds is measured by the
    helper's own benchmark, against the bare round trip. */
inline StartupHooks inHostsProcess()
{
    StartupHooks hooks;
    hooks.ownProcess = false;
    return hooks;
}
} // namespace varnel::bench
