#pragma once

#include <cstdint>
#include <ctime>

#include <sys/stat.h>

/** A file's times as the catalogue compares them: nanoseconds since the epoch. */
namespace varnel::fileTimes
{
/** Above the coarsest time granularity of the file systems plug-ins live on (one or
    two seconds): a file modified more recently may still change unseen. */
constexpr int64_t settleNs = 3'000'000'000;

inline int64_t nanosecondsOf (const struct timespec& t) noexcept
{
    return (int64_t) t.tv_sec * 1'000'000'000 + (int64_t) t.tv_nsec;
}

inline const struct timespec& modified (const struct stat& info) noexcept
{
#if defined(__APPLE__)
    return info.st_mtimespec;
#else
    return info.st_mtim;
#endif
}

inline const struct timespec& changed (const struct stat& info) noexcept
{
#if defined(__APPLE__)
    return info.st_ctimespec;
#else
    return info.st_ctim;
#endif
}

inline int64_t nowNs() noexcept
{
    struct timespec now = {};
    clock_gettime (CLOCK_REALTIME, &now);
    return nanosecondsOf (now);
}
} // namespace varnel::fileTimes
