// The primitives both sides of the boundary use: frames, messages, the wake, the memory.
#include "remote/FramedChannel.h"
#include "remote/Futex.h"
#include "remote/Messages.h"
#include "remote/SharedMapping.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <thread>
#include <unistd.h>

namespace varnel::test
{
using namespace varnel::remote;

namespace
{
struct Pair
{
    Pair()
    {
        int fds[2] {};
        EXPECT_TRUE (FramedChannel::makePair (fds));
        a.adopt (fds[0]);
        b.adopt (fds[1]);
    }

    FramedChannel a, b;
};

std::int64_t inMs (int ms)
{
    return monotonicNanos() + (std::int64_t) ms * 1'000'000;
}

LoadReply sampleReply()
{
    LoadReply reply;
    reply.ok = true;
    reply.info.name = "Fixture";
    reply.info.mainInputs = 2;
    reply.info.mainOutputs = 2;
    reply.info.supportedLayouts = layoutBit (2, 2);
    reply.info.bypassIndex = 0;
    ParameterInfo p;
    p.id = "gain";
    p.name = "Gain";
    p.numSteps = 100;
    p.flags = ParameterInfo::automatable;
    p.valueStrings = { "a", "b" };
    reply.info.parameters.push_back (p);
    return reply;
}
} // namespace

TEST (RemoteChannel, FramesArriveWholeThroughSmallSocketBuffers)
{
    Pair pair;
    std::vector<std::uint8_t> big (3 << 20);

    for (size_t i = 0; i < big.size(); ++i)
        big[i] = (std::uint8_t) (i * 31);

    std::thread sender ([&]
                        { EXPECT_EQ (pair.a.send (big, inMs (10000)), ChannelResult::ok); });
    std::vector<std::uint8_t> got;
    EXPECT_EQ (pair.b.receive (got, inMs (10000)), ChannelResult::ok);
    sender.join();
    EXPECT_EQ (got, big);
}

TEST (RemoteChannel, TimeoutsHangUpsAndOversizedFramesEndTheExchange)
{
    {
        Pair pair;
        std::vector<std::uint8_t> got;
        EXPECT_EQ (pair.b.receive (got, inMs (20)), ChannelResult::timedOut);
        pair.a.close();
        EXPECT_EQ (pair.b.receive (got, inMs (1000)), ChannelResult::closed);
        EXPECT_EQ (pair.b.send ({ 1, 2, 3 }, inMs (1000)), ChannelResult::closed);
    }
    {
        Pair pair;
        const std::uint8_t header[4] = { 0xff, 0xff, 0xff, 0xff };
        ASSERT_EQ (write (pair.a.descriptor(), header, 4), 4);
        std::vector<std::uint8_t> got;
        EXPECT_EQ (pair.b.receive (got, inMs (1000)), ChannelResult::invalid);
        EXPECT_LE (got.capacity(), 16u); // nothing was allocated for it
    }
    {
        // Half a frame, then silence: a timeout, not a hang.
        Pair pair;
        const std::uint8_t header[6] = { 8, 0, 0, 0, 1, 2 };
        ASSERT_EQ (write (pair.a.descriptor(), header, 6), 6);
        std::vector<std::uint8_t> got;
        EXPECT_EQ (pair.b.receive (got, inMs (30)), ChannelResult::timedOut);
    }
}

TEST (RemoteMessages, ARoundTripKeepsEveryField)
{
    const auto frame = encode (MessageType::reply, 42, sampleReply());
    Reader r (frame.data(), frame.size());
    const auto envelope = readEnvelope (r);
    EXPECT_EQ (envelope.type, (std::uint32_t) MessageType::reply);
    EXPECT_EQ (envelope.sequence, 42u);
    LoadReply back;
    ASSERT_TRUE (decodeBody (r, back));
    EXPECT_EQ (back.info.name, "Fixture");
    ASSERT_EQ (back.info.parameters.size(), 1u);
    EXPECT_EQ (back.info.parameters[0].valueStrings, (std::vector<std::string> { "a", "b" }));
    EXPECT_EQ (back.info.parameters[0].numSteps, 100);
}

// Every way a peer can break a message: each is refused as a whole.
TEST (RemoteMessages, AMalformedMessageIsRefused)
{
    const auto good = encode (MessageType::reply, 1, sampleReply());

    struct Case
    {
        const char* what;
        std::function<void (std::vector<std::uint8_t>&)> spoil;
    };

    const auto setU32 = [] (std::vector<std::uint8_t>& f, size_t at, std::uint32_t v)
    { std::memcpy (f.data() + at, &v, 4); };

    // Offsets: type 0, sequence 4, ok 8, error length 12, name length 16, name 20..27,
    // inputs 27, outputs 31, layouts 35, latency 39, tail 43, three flags 51..63, bypass 63.
    const std::vector<Case> cases = {
        { "cut short", [] (auto& f)
          { f.resize (f.size() - 3); } },
        { "a byte after its end", [] (auto& f)
          { f.push_back (0); } },
        { "an unknown type", [&] (auto& f)
          { setU32 (f, 0, 77); } },
        { "a boolean that is neither", [&] (auto& f)
          { setU32 (f, 8, 2); } },
        { "a string longer than the frame", [&] (auto& f)
          { setU32 (f, 16, 1000); } },
        { "a channel count out of range", [&] (auto& f)
          { setU32 (f, 27, 9); } },
        { "layouts that do not exist", [&] (auto& f)
          { setU32 (f, 35, 1u << 20); } },
        { "a negative latency", [&] (auto& f)
          { setU32 (f, 39, 0xffffffffu); } },
        { "a tail that is not a number", [] (auto& f)
          { std::memset (f.data() + 43, 0xff, 8); } },
        { "a bypass beyond the parameters", [&] (auto& f)
          { setU32 (f, 63, 5); } },
        { "more parameters than the frame holds", [&] (auto& f)
          { setU32 (f, 67, 200); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto frame = good;
        c.spoil (frame);
        Reader r (frame.data(), frame.size());
        readEnvelope (r);
        LoadReply back;
        EXPECT_FALSE (decodeBody (r, back));
    }
}

TEST (RemoteFutex, AWaitEndsWithAWakeOrItsDeadline)
{
    std::atomic<std::uint32_t> word { 0 };
    const auto start = monotonicNanos();
    EXPECT_EQ (futexWaitUntil (word, 0, start + 20'000'000), WaitResult::timedOut);
    EXPECT_GE (monotonicNanos() - start, 20'000'000);

    // A word that moved does not wait at all.
    EXPECT_EQ (futexWaitUntil (word, 5, -1), WaitResult::woken);

    std::thread waker ([&]
                       {
                           word.store (1);
                           futexWake (word); });

    while (word.load() == 0)
        futexWaitUntil (word, 0, -1);

    waker.join();
    EXPECT_EQ (word.load(), 1u);
}

TEST (RemoteMapping, TheMemoryIsSealedAtItsSize)
{
    std::string error;
    auto mapping = SharedMapping::create (sharedStateBytes, error);
    ASSERT_TRUE (mapping) << error;
    EXPECT_NE (ftruncate (mapping.descriptor(), 4096), 0); // the other side cannot shrink it under us

    const auto copy = fcntl (mapping.descriptor(), F_DUPFD_CLOEXEC, 0);
    auto attached = SharedMapping::attach (copy, sharedStateBytes, error);
    ASSERT_TRUE (attached) << error;
    static_cast<int*> (mapping.data())[100] = 1234;
    EXPECT_EQ (static_cast<int*> (attached.data())[100], 1234);

    // An unsealed file is refused.
    char name[] = "/tmp/varnel-unsealedXXXXXX";
    const auto plain = mkstemp (name);
    ASSERT_GE (plain, 0);
    unlink (name);
    ASSERT_EQ (ftruncate (plain, (off_t) sharedStateBytes), 0);
    EXPECT_FALSE (SharedMapping::attach (plain, sharedStateBytes, error));
}
} // namespace varnel::test

namespace varnel::test
{
// Whatever bytes arrive, reading them as any message ends in a yes or a no, allocating
// no more than the bytes could hold.
TEST (RemoteMessages, AnyBytesReadAsAnyMessageEndInAnAnswer)
{
    juce::Random random (99);
    const auto valid = encode (MessageType::reply, 1, sampleReply());
    int accepted = 0;

    const auto readAs = [&] (const std::vector<std::uint8_t>& frame, auto body)
    {
        Reader r (frame.data(), frame.size());
        readEnvelope (r);
        accepted += decodeBody (r, body) ? 1 : 0;
    };

    for (int i = 0; i < 20000; ++i)
    {
        std::vector<std::uint8_t> frame;

        if (i % 2 == 0)
        {
            frame.resize ((size_t) random.nextInt (200));

            for (auto& b : frame)
                b = (std::uint8_t) random.nextInt (256);
        }
        else
        {
            // A valid message with a few bytes changed: deeper into the fields.
            frame = valid;

            for (int n = 0; n < 3; ++n)
                frame[(size_t) random.nextInt ((int) frame.size())] = (std::uint8_t) random.nextInt (256);
        }

        readAs (frame, LoadReply {});
        readAs (frame, PrepareReply {});
        readAs (frame, StateReply {});
        readAs (frame, SetStateReply {});
        readAs (frame, ParametersReply {});
        readAs (frame, TextReply {});
        readAs (frame, EditorReply {});
        readAs (frame, LoadRequest {});
        readAs (frame, Hello {});
    }

    EXPECT_GT (accepted, 0); // some changed bytes still make a valid message
}
} // namespace varnel::test
