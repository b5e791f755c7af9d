#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

/** Length-prefixed frames over one end of a Unix stream socket pair. A frame longer
    than the limit, a short read or a closed peer ends the exchange; the caller then
    treats the peer as gone. */
namespace varnel::remote
{
inline constexpr std::uint32_t maxFrameBytes = 64u << 20;

enum class ChannelResult
{
    ok,
    timedOut,
    closed, // the peer hung up
    invalid // a frame over the limit, or a failed call
};

class FramedChannel
{
public:
    FramedChannel() = default;
    explicit FramedChannel (int socketFd) noexcept
        : fd (socketFd)
    {
    }
    ~FramedChannel();

    FramedChannel (const FramedChannel&) = delete;
    FramedChannel& operator= (const FramedChannel&) = delete;

    /** Makes a connected pair, both ends close-on-exec: [0] for this process, [1] for the other. */
    static bool makePair (int (&fds)[2]) noexcept;

    /** Sends one frame; a deadline (monotonicNanos) below zero waits for good. */
    ChannelResult send (const std::vector<std::uint8_t>& payload, std::int64_t deadlineNanos) noexcept;

    /** Receives one frame into payload. */
    ChannelResult receive (std::vector<std::uint8_t>& payload, std::int64_t deadlineNanos);

    /** Waits for data or a hang-up until the deadline: true if either came. */
    bool waitReadable (std::int64_t deadlineNanos) const noexcept;

    /** Takes over a connected socket. */
    void adopt (int socketFd) noexcept
    {
        close();
        fd = socketFd;
    }

    int descriptor() const noexcept { return fd; }
    void close() noexcept;

    /** Ends both directions, so that a read blocked on another thread returns; the
        descriptor stays open until close(). */
    void shutdown() noexcept;

private:
    ChannelResult writeAll (const std::uint8_t* data, std::size_t size, std::int64_t deadlineNanos) noexcept;
    ChannelResult readAll (std::uint8_t* data, std::size_t size, std::int64_t deadlineNanos) noexcept;

    int fd = -1;
};
} // namespace varnel::remote
