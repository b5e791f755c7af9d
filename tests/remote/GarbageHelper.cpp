// Stands in for varnel-helper and breaks the protocol as VARNEL_GARBAGE_MODE says:
//   hello     - bytes that are no hello, at the start
//   reply     - a hello, then noise instead of the first answer
//   oversize  - a hello, then a frame header longer than any frame may be
//   sequence  - a hello, then an answer with the wrong sequence number
//   trailing  - a hello, then an answer with bytes after its last field
//   close     - a hello, then its socket closed while it lives on
#include "remote/FramedChannel.h"
#include "remote/Futex.h"
#include "remote/Messages.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

using namespace varnel::remote;

int main()
{
    const char* mode = std::getenv ("VARNEL_GARBAGE_MODE");
    const std::string m = mode != nullptr ? mode : "reply";
    FramedChannel channel (3);

    if (m == "hello")
    {
        channel.send ({ 1, 2, 3, 4, 5, 6, 7 }, -1);
        pause();
        return 0;
    }

    Hello hello;
    hello.pid = (int) getpid();
    channel.send (encode (MessageType::hello, 0, hello), -1);

    if (m == "close")
    {
        channel.close();
        pause();
        return 0;
    }

    std::vector<std::uint8_t> request;

    if (channel.receive (request, -1) != ChannelResult::ok || request.size() < 8)
        return 1;

    std::uint32_t sequence = 0;
    std::memcpy (&sequence, request.data() + 4, 4);

    if (m == "oversize")
    {
        const std::uint8_t header[4] = { 0xff, 0xff, 0xff, 0x7f };
        [[maybe_unused]] const auto written = write (3, header, sizeof (header));
    }
    else if (m == "sequence")
        channel.send (encode (MessageType::reply, sequence + 7, LoadReply {}), -1);
    else if (m == "trailing")
    {
        auto frame = encode (MessageType::reply, sequence, LoadReply {});
        frame.push_back (0);
        channel.send (frame, -1);
    }
    else
    {
        std::vector<std::uint8_t> noise (300);

        for (size_t i = 0; i < noise.size(); ++i)
            noise[i] = (std::uint8_t) (i * 73 + 11);

        std::memcpy (noise.data() + 4, &sequence, 4);
        noise[0] = (std::uint8_t) MessageType::reply;
        noise[1] = noise[2] = noise[3] = 0;
        channel.send (noise, -1);
    }

    pause();
    return 0;
}
