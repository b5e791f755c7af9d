#pragma once

#include <cstddef>
#include <string>

/** Memory two processes map: an anonymous memfd, so that nothing is left in /dev/shm
    whichever side crashes, sealed at its size so that the other side cannot shrink it
    under us. Locked into memory where the limits allow. */
namespace varnel::remote
{
class SharedMapping
{
public:
    SharedMapping() = default;
    ~SharedMapping();

    SharedMapping (SharedMapping&& other) noexcept;
    SharedMapping& operator= (SharedMapping&& other) noexcept;
    SharedMapping (const SharedMapping&) = delete;
    SharedMapping& operator= (const SharedMapping&) = delete;

    /** A new zeroed mapping of `bytes`; empty with a reason on failure. */
    static SharedMapping create (std::size_t bytes, std::string& error);

    /** Maps the memfd `fd` (taking it over), which must be sealed and at least `bytes` long. */
    static SharedMapping attach (int fd, std::size_t bytes, std::string& error);

    void* data() const noexcept { return address; }
    std::size_t size() const noexcept { return length; }
    int descriptor() const noexcept { return fd; }
    bool isLocked() const noexcept { return locked; }

    explicit operator bool() const noexcept { return address != nullptr; }

private:
    /** Maps the descriptor the mapping holds, locked where the limits allow. */
    static SharedMapping mapped (SharedMapping m, std::size_t bytes, std::string& error);
    void reset() noexcept;

    int fd = -1;
    void* address = nullptr;
    std::size_t length = 0;
    bool locked = false;
};
} // namespace varnel::remote
