/*
 * Creates or adopts a sealed memfd and maps it for reading and writing. create sizes and seals a
 * new one, attach checks one it is given, and both hand their object to mapped for the last step.
 * The object owns its descriptor and mapping as soon as it holds them, so an early return frees
 * them through the destructor, and a move leaves the source empty so that nothing is released
 * twice.
 */
#include "remote/SharedMapping.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace varnel::remote
{
namespace
{
constexpr int requiredSeals = F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL;

std::string failure (const char* what)
{
    return std::string (what) + ": " + std::strerror (errno);
}
} // namespace

SharedMapping SharedMapping::mapped (SharedMapping m, std::size_t bytes, std::string& error)
{
    m.address = mmap (nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, m.fd, 0);

    // MAP_FAILED is not null: left in place, it would make the object count as mapped, and reset
    // would try to unmap it.
    if (m.address == MAP_FAILED)
    {
        m.address = nullptr;
        error = failure ("mmap");
        return {};
    }

    m.length = bytes;
    // A refused lock is no failure: the mapping still works, and the flag records the outcome.
    m.locked = mlock (m.address, bytes) == 0;
    return m;
}

SharedMapping::~SharedMapping()
{
    reset();
}

SharedMapping::SharedMapping (SharedMapping&& other) noexcept
    : fd (std::exchange (other.fd, -1))
    , address (std::exchange (other.address, nullptr))
    , length (std::exchange (other.length, 0))
    , locked (std::exchange (other.locked, false))
{
}

SharedMapping& SharedMapping::operator= (SharedMapping&& other) noexcept
{
    if (this != &other)
    {
        reset();
        fd = std::exchange (other.fd, -1);
        address = std::exchange (other.address, nullptr);
        length = std::exchange (other.length, 0);
        locked = std::exchange (other.locked, false);
    }

    return *this;
}

void SharedMapping::reset() noexcept
{
    if (address != nullptr)
        munmap (address, length);

    if (fd >= 0)
        close (fd);

    fd = -1;
    address = nullptr;
    length = 0;
    locked = false;
}

SharedMapping SharedMapping::create (std::size_t bytes, std::string& error)
{
    SharedMapping m;
    m.fd = memfd_create ("varnel-remote", MFD_CLOEXEC | MFD_ALLOW_SEALING);

    if (m.fd < 0)
    {
        error = failure ("memfd_create");
        return {};
    }

    if (ftruncate (m.fd, (off_t) bytes) != 0)
    {
        error = failure ("ftruncate");
        return {};
    }

    // The size must be set before this, since F_SEAL_GROW forbids growing the file from its
    // initial 0 bytes.
    if (fcntl (m.fd, F_ADD_SEALS, requiredSeals) != 0)
    {
        error = failure ("sealing the shared memory");
        return {};
    }

    return mapped (std::move (m), bytes, error);
}

SharedMapping SharedMapping::attach (int fd, std::size_t bytes, std::string& error)
{
    SharedMapping m;
    // Taken over before the checks, so a refused fd is closed too and the caller must not close it
    // again.
    m.fd = fd;
    struct stat info
    {
    };

    if (fstat (fd, &info) != 0 || ! S_ISREG (info.st_mode) || (std::size_t) info.st_size < bytes)
    {
        error = "the shared memory is missing or too small";
        return {};
    }

    // The test for a negative result is needed because -1 has every bit set and would pass the
    // mask.
    if (const auto seals = fcntl (fd, F_GET_SEALS); seals < 0 || (seals & requiredSeals) != requiredSeals)
    {
        error = "the shared memory is not sealed";
        return {};
    }

    return mapped (std::move (m), bytes, error);
}
} // namespace varnel::remote
