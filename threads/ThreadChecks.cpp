#include "threads/ThreadChecks.h"

#include <cstdio>

namespace varnel::threadChecks
{
__thread bool insideAudioCallback __attribute__ ((tls_model ("initial-exec"))) = false;

namespace
{

std::atomic<int> failures { 0 };
std::atomic<const char*> firstFile { nullptr };
std::atomic<const char*> firstWhat { nullptr };
std::atomic<int> firstLine { 0 };

/** Says at the end of the process (or when the plug-in is unloaded) that a check failed:
    a validator or a host running the plug-in has no other way to learn it. */
struct ReportAtExit
{
    ~ReportAtExit()
    {
        if (const auto count = failures.load(); count > 0)
            std::fprintf (stderr, "Korrin Varnel: %d thread check(s) failed; the first: %s (%s:%d)\n", count,
                          firstWhat.load() != nullptr ? firstWhat.load() : "", firstFile.load() != nullptr ? firstFile.load() : "",
                          firstLine.load());
    }
} reportAtExit;
} // namespace

void fail (const char* file, int line, const char* what) noexcept
{
    if (failures.fetch_add (1) == 0)
    {
        firstLine.store (line);
        firstWhat.store (what);
        firstFile.store (file);
    }

    jassertfalse;
}

int violations() noexcept
{
    return failures.load();
}

Violation firstViolation() noexcept
{
    return { firstFile.load(), firstLine.load(), firstWhat.load() };
}

void resetViolations() noexcept
{
    firstFile.store (nullptr);
    firstWhat.store (nullptr);
    firstLine.store (0);
    failures.store (0);
}
} // namespace varnel::threadChecks
