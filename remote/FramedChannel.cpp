/*
 * Moves frames over a stream socket, which keeps no message boundaries of its own. send and
 * receive handle a four-byte length and then the payload through writeAll and readAll, which loop
 * over non-blocking calls and turn to waitFor when the socket is not ready. Deadlines are
 * absolute, so one value covers header, payload and every retry. Nothing here locks: two threads
 * sending at once could mix their bytes.
 */
#include "remote/FramedChannel.h"

#include "remote/Futex.h"

#include <cerrno>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace varnel::remote
{
namespace
{
// Rounds up to whole milliseconds, so that 0 only means the deadline has passed: 1,500,000 ns left
// gives 2, and 1 ns gives 1. For poll, -1 is no limit.
int pollTimeoutMs (std::int64_t deadlineNanos) noexcept
{
    if (deadlineNanos < 0)
        return -1;

    const auto left = deadlineNanos - monotonicNanos();
    return left <= 0 ? 0 : (int) ((left + 999'999) / 1'000'000);
}

// Waits for the socket to be ready for `events`; false once the deadline has passed.
bool waitFor (int fd, short events, std::int64_t deadlineNanos) noexcept
{
    for (;;)
    {
        pollfd p { fd, events, 0 };
        const auto timeout = pollTimeoutMs (deadlineNanos);
        const auto n = poll (&p, 1, timeout);

        // A hang-up or error also counts, as poll reports those unasked; a later send or recv
        // tells which it was.
        if (n > 0)
            return true;

        if (n < 0 && errno == EINTR)
            continue;

        if (n == 0 && timeout != 0)
            continue; // rounding: look at the clock again

        return false;
    }
}
} // namespace

FramedChannel::~FramedChannel()
{
    close();
}

void FramedChannel::close() noexcept
{
    if (fd >= 0)
        ::close (fd);

    // Makes a second close() do nothing, which the destructor and adopt() rely on.
    fd = -1;
}

void FramedChannel::shutdown() noexcept
{
    if (fd >= 0)
        ::shutdown (fd, SHUT_RDWR);
}

bool FramedChannel::makePair (int (&fds)[2]) noexcept
{
    return socketpair (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) == 0;
}

bool FramedChannel::waitReadable (std::int64_t deadlineNanos) const noexcept
{
    return waitFor (fd, POLLIN, deadlineNanos);
}

ChannelResult FramedChannel::writeAll (const std::uint8_t* data, std::size_t size, std::int64_t deadlineNanos) noexcept
{
    while (size > 0)
    {
        // MSG_NOSIGNAL turns a vanished peer into EPIPE instead of a SIGPIPE that could end the
        // process. MSG_DONTWAIT leaves the waiting to poll, which knows the deadline.
        const auto n = ::send (fd, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);

        if (n > 0)
        {
            data += n;
            size -= (std::size_t) n;
            continue;
        }

        if (n < 0 && errno == EINTR)
            continue;

        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
        {
            if (! waitFor (fd, POLLOUT, deadlineNanos))
                return ChannelResult::timedOut;

            continue;
        }

        return errno == EPIPE || errno == ECONNRESET ? ChannelResult::closed : ChannelResult::invalid;
    }

    return ChannelResult::ok;
}

ChannelResult FramedChannel::readAll (std::uint8_t* data, std::size_t size, std::int64_t deadlineNanos) noexcept
{
    while (size > 0)
    {
        const auto n = ::recv (fd, data, size, MSG_DONTWAIT);

        if (n > 0)
        {
            data += n;
            size -= (std::size_t) n;
            continue;
        }

        // size is above zero here, so 0 bytes can only mean the peer has ended its side, perhaps
        // in mid-frame.
        if (n == 0)
            return ChannelResult::closed;

        if (errno == EINTR)
            continue;

        if (errno == EAGAIN || errno == EWOULDBLOCK)
        {
            if (! waitFor (fd, POLLIN, deadlineNanos))
                return ChannelResult::timedOut;

            continue;
        }

        return errno == ECONNRESET ? ChannelResult::closed : ChannelResult::invalid;
    }

    return ChannelResult::ok;
}

ChannelResult FramedChannel::send (const std::vector<std::uint8_t>& payload, std::int64_t deadlineNanos) noexcept
{
    if (fd < 0)
        return ChannelResult::closed;

    // Checked before the first byte goes out, so a refused payload leaves the stream at a frame
    // boundary.
    if (payload.size() > maxFrameBytes)
        return ChannelResult::invalid;

    const auto length = (std::uint32_t) payload.size();
    // Lowest byte first, whatever the machine's own order: a length of 300 goes out as 44, 1, 0,
    // 0.
    const std::uint8_t header[4] = { (std::uint8_t) length, (std::uint8_t) (length >> 8), (std::uint8_t) (length >> 16), (std::uint8_t) (length >> 24) };

    if (const auto r = writeAll (header, sizeof (header), deadlineNanos); r != ChannelResult::ok)
        return r;

    return writeAll (payload.data(), payload.size(), deadlineNanos);
}

ChannelResult FramedChannel::receive (std::vector<std::uint8_t>& payload, std::int64_t deadlineNanos)
{
    if (fd < 0)
        return ChannelResult::closed;

    std::uint8_t header[4] {};

    if (const auto r = readAll (header, sizeof (header), deadlineNanos); r != ChannelResult::ok)
        return r;

    const auto length = (std::uint32_t) header[0] | (std::uint32_t) header[1] << 8 | (std::uint32_t) header[2] << 16 | (std::uint32_t) header[3] << 24;

    // Comes before the resize, so that a bad header cannot ask for up to 4 GiB.
    if (length > maxFrameBytes)
        return ChannelResult::invalid;

    payload.resize (length);
    return readAll (payload.data(), length, deadlineNanos);
}
} // namespace varnel::remote
