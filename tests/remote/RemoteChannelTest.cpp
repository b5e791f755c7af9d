// The primitives both sides of the boundary use: frames, messages, the wake, the memory.
#include "remote/FramedChannel.h"
#include "remote/Futex.h"
#include "remote/Messages.h"
#include "remote/SharedMapping.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <map>
#include <thread>
#include <unistd.h>

namespace varnel::test
{
using namespace varnel::remote;

namespace
{
// Two channels joined by a socket pair, so both ends of the exchange can be driven from one
// process.
struct Pair
{
    Pair()
    {
        int fds[2] {};
        // Expected rather than asserted, since a fatal assertion returns from its function and
        // cannot be used in a constructor.
        EXPECT_TRUE (FramedChannel::makePair (fds));
        a.adopt (fds[0]);
        b.adopt (fds[1]);
    }

    FramedChannel a, b;
};

// Turns a time span into the absolute deadline on the monotonic clock that the calls take. The
// cast comes before the multiplication: 10000 ms is 10,000,000,000 ns, more than an int can hold.
// Where -1 is passed instead, there is no deadline.
std::int64_t inMs (int ms)
{
    return monotonicNanos() + (std::int64_t) ms * 1'000'000;
}

// A reply that is valid in each field, including a bypass index of 0 that points at its one
// parameter. Other tests pin its bytes and count offsets into them, so a change here has to be
// carried over to both.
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
    reply.info.description = "<d/>";
    return reply;
}
} // namespace

TEST (RemoteChannel, FramesArriveWholeThroughSmallSocketBuffers)
{
    Pair pair;
    // 3 MiB, so the frame is meant to cross in many pieces and not fit into the socket's buffer at
    // once.
    std::vector<std::uint8_t> big (3 << 20);

    for (size_t i = 0; i < big.size(); ++i)
        big[i] = (std::uint8_t) (i * 31);

    // The sender needs its own thread: once the buffer is full it waits for a reader, and on a
    // single thread that reader would never start.
    std::thread sender ([&]
                        { EXPECT_EQ (pair.a.send (big, inMs (10000)), ChannelResult::ok); });
    std::vector<std::uint8_t> got;
    EXPECT_EQ (pair.b.receive (got, inMs (10000)), ChannelResult::ok);
    sender.join();
    // The fill pattern rises by 31 from byte to byte, so pieces that are lost or swapped would be
    // likely to show.
    EXPECT_EQ (got, big);
}

TEST (RemoteChannel, TimeoutsHangUpsAndOversizedFramesEndTheExchange)
{
    {
        Pair pair;
        std::vector<std::uint8_t> got;
        EXPECT_EQ (pair.b.receive (got, inMs (20)), ChannelResult::timedOut);
        pair.a.close();
        // The earlier timeout has not used up the channel: it can still tell that the peer has
        // gone.
        EXPECT_EQ (pair.b.receive (got, inMs (1000)), ChannelResult::closed);
        // Writing to a closed socket raises SIGPIPE by default, which would end the process, so
        // send has to turn this into a plain result.
        EXPECT_EQ (pair.b.send ({ 1, 2, 3 }, inMs (1000)), ChannelResult::closed);
    }
    {
        Pair pair;
        const std::uint8_t header[4] = { 0xff, 0xff, 0xff, 0xff };
        // Written straight to the socket, past send, to place a header there that claims
        // 4294967295 bytes.
        ASSERT_EQ (write (pair.a.descriptor(), header, 4), 4);
        std::vector<std::uint8_t> got;
        EXPECT_EQ (pair.b.receive (got, inMs (1000)), ChannelResult::invalid);
        EXPECT_LE (got.capacity(), 16u); // nothing was allocated for it
    }
    {
        // Half a frame, then silence: a timeout, not a hang.
        Pair pair;
        // The header announces 8 bytes and only 2 of them follow. The deadline must hold for the
        // whole frame, not just for its first byte.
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
    // The envelope must be read first: the reader moves through the frame, and the body starts
    // where the envelope ends.
    const auto envelope = readEnvelope (r);
    EXPECT_EQ (envelope.type, (std::uint32_t) MessageType::reply);
    EXPECT_EQ (envelope.sequence, 42u);
    LoadReply back;
    ASSERT_TRUE (decodeBody (r, back));
    EXPECT_EQ (back.info.name, "Fixture");
    // Fatal if it fails, because the next lines index the first parameter.
    ASSERT_EQ (back.info.parameters.size(), 1u);
    EXPECT_EQ (back.info.parameters[0].valueStrings, (std::vector<std::string> { "a", "b" }));
    EXPECT_EQ (back.info.parameters[0].numSteps, 100);
    EXPECT_EQ (back.info.description, "<d/>");
}

namespace
{
// Two digits for each byte. Without the padding, 01 23 and 12 03 would both read as "123".
std::string hexOf (const std::vector<std::uint8_t>& bytes)
{
    std::string text;

    for (const auto b : bytes)
        text += juce::String::toHexString ((int) b).paddedLeft ('0', 2).toStdString();

    return text;
}
} // namespace

// The helper and the plug-in are built together, but a field moved on one side only
// would read as garbage: each message's bytes are pinned.
TEST (RemoteMessages, EveryMessageKeepsItsBytes)
{
    // Fields that are not set here are pinned too, at their defaults: in the prepare frame, the
    // word 02000000 between the inputs and the realtime flag comes from no line below.
    LoadRequest load;
    load.slot = 1;
    load.description = "<d/>";
    load.sampleRate = 48000.0;
    load.blockSize = 256;
    PrepareRequest prepare;
    prepare.slot = 1;
    prepare.sampleRate = 96000.0;
    prepare.maxBlock = 64;
    prepare.inputs = 1;
    prepare.nonRealtime = true;
    PrepareReply prepared;
    prepared.ok = true;
    prepared.latency = 7;
    prepared.tailSeconds = 0.5;
    StateReply state;
    state.ok = true;
    state.state = { 1, 2, 3 };
    SetStateRequest setState;
    setState.slot = 1;
    setState.state = { 9 };
    SetStateReply restored;
    restored.ok = true;
    restored.values = { 0.25f };
    restored.latency = 3;
    ParametersReply parameters;
    parameters.parameters = sampleReply().info.parameters;
    ValueTextRequest valueText;
    valueText.slot = 1;
    valueText.index = 5;
    valueText.value = 0.75f;
    ValueForTextRequest valueForText;
    valueForText.index = 2;
    valueForText.text = "3 dB";
    ValueReply value;
    value.value = 0.5f;
    SchedulingRequest scheduling;
    scheduling.policy = 1;
    scheduling.priority = 80;
    OpenEditorRequest openEditor;
    openEditor.slot = 1;
    openEditor.parent = 0x1234;
    EditorReply editor;
    editor.ok = true;
    editor.window = 0x42;
    editor.width = 300;
    editor.height = 200;
    Hello hello;
    hello.pid = 77;

    // The replies share one type, so their bytes do not say which body follows. The receiver has
    // to know it from the request it sent. The sequence numbers differ from case to case and
    // appear as the second word.
    const std::vector<std::pair<const char*, std::vector<std::uint8_t>>> cases = {
        { "hello", encode (MessageType::hello, 0, hello) },
        { "ack", encode (MessageType::reply, 2, Ack { true, "no" }) },
        { "slot", encode (MessageType::release, 3, SlotRequest { 1 }) },
        { "load", encode (MessageType::load, 4, load) },
        { "load reply", encode (MessageType::reply, 5, sampleReply()) },
        { "prepare", encode (MessageType::prepare, 6, prepare) },
        { "prepare reply", encode (MessageType::reply, 7, prepared) },
        { "state reply", encode (MessageType::reply, 8, state) },
        { "set state", encode (MessageType::setState, 9, setState) },
        { "set state reply", encode (MessageType::reply, 10, restored) },
        { "parameters reply", encode (MessageType::reply, 11, parameters) },
        { "value text", encode (MessageType::valueText, 12, valueText) },
        { "text reply", encode (MessageType::reply, 13, TextReply { "-3 dB" }) },
        { "value for text", encode (MessageType::valueForText, 14, valueForText) },
        { "value reply", encode (MessageType::reply, 15, value) },
        { "scheduling", encode (MessageType::scheduling, 16, scheduling) },
        { "open editor", encode (MessageType::openEditor, 17, openEditor) },
        { "editor reply", encode (MessageType::reply, 18, editor) },
        { "quit", encode (MessageType::quit, 19, Empty {}) },
    };

    // Numbers are little-endian and follow each other without padding. The ack reads as type
    // 64000000, sequence 02000000, true as 01000000, length 02000000 and then 6e6f for "no". In
    // the prepare reply an eight-byte double starts right after the latency, at byte 20, with no
    // gap to align it.
    const std::map<std::string, std::string> expected = {
        { "hello", "0100000000000000010000004d000000" },
        { "ack", "640000000200000001000000020000006e6f" },
        { "slot", "040000000300000001000000" },
        { "load", "020000000400000001000000040000003c642f3e000000000070e74000010000" },
        { "load reply", "6400000005000000010000000000000007000000466978747572650200000002000000080000000000000000000000000000000000000000000000000000000000000001000000040000006761696e040000004761696e0000000000000000000000006400000001000000000000000200000001000000610100000062040000003c642f3e" },
        { "prepare", "030000000600000001000000000000000070f74040000000010000000200000001000000" },
        { "prepare reply", "6400000007000000010000000000000007000000000000000000e03f" },
        { "state reply", "64000000080000000100000003000000010203" },
        { "set state", "0700000009000000010000000100000009" },
        { "set state reply", "640000000a00000001000000010000000000803e03000000" },
        { "parameters reply", "640000000b00000001000000040000006761696e040000004761696e0000000000000000000000006400000001000000000000000200000001000000610100000062" },
        { "value text", "090000000c00000001000000050000000000403f" },
        { "text reply", "640000000d000000050000002d33206442" },
        { "value for text", "0a0000000e00000000000000020000000400000033206442" },
        { "value reply", "640000000f0000000000003f" },
        { "scheduling", "0b000000100000000100000050000000" },
        { "open editor", "0c00000011000000010000003412000000000000" },
        { "editor reply", "64000000120000000100000042000000000000002c010000c8000000" },
        { "quit", "0e00000013000000" },
    };

    for (const auto& [what, frame] : cases)
    {
        SCOPED_TRACE (what);
        const auto found = expected.find (what);
        // Each case needs an entry of the same name in the table above. This has to be fatal, as
        // the next line reads through the iterator.
        ASSERT_NE (found, expected.end());
        EXPECT_EQ (hexOf (frame), found->second);
    }
}

// Every way a peer can break a message: each is refused as a whole.
TEST (RemoteMessages, AMalformedMessageIsRefused)
{
    // The offsets below hold only for this reply: the name begins at 20 and "Fixture" has seven
    // letters, so the inputs start at 27. A name of another length moves each offset after it.
    const auto good = encode (MessageType::reply, 1, sampleReply());

    struct Case
    {
        const char* what;
        std::function<void (std::vector<std::uint8_t>&)> spoil;
    };

    // Copied byte by byte because offsets such as 27 are not aligned for a 32-bit write.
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

    // The spoiled values break one rule each: a name of 1000 bytes runs past the frame, 0xffffffff
    // reads as a latency of -1, eight bytes of 0xff make a double that is not a number, and a
    // bypass index of 5 has only one parameter to point at.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // A fresh copy for each case, so a refusal comes from that one change and not from an
        // earlier one.
        auto frame = good;
        c.spoil (frame);
        Reader r (frame.data(), frame.size());
        // The result is ignored on purpose. With the unknown type, the failure arises here and
        // decodeBody must still report it, so the reader has to remember it.
        readEnvelope (r);
        LoadReply back;
        EXPECT_FALSE (decodeBody (r, back));
    }
}

TEST (RemoteFutex, AWaitEndsWithAWakeOrItsDeadline)
{
    std::atomic<std::uint32_t> word { 0 };
    const auto start = monotonicNanos();
    // The word still holds the expected 0, so this call really sleeps, and the next line checks
    // that it did not return before the full 20 ms.
    EXPECT_EQ (futexWaitUntil (word, 0, start + 20'000'000), WaitResult::timedOut);
    EXPECT_GE (monotonicNanos() - start, 20'000'000);

    // A word that moved does not wait at all.
    EXPECT_EQ (futexWaitUntil (word, 5, -1), WaitResult::woken);

    std::thread waker ([&]
                       {
                           // The store comes before the wake. The waiter then either finds the
                           // word changed and does not sleep, or is already asleep and is woken.
                           // The other way round, the wake could pass before the change and be
                           // lost.
                           word.store (1);
                           futexWake (word); });

    // A loop, since a wait may end without the word having changed. Only the word itself says that
    // it is done.
    while (word.load() == 0)
        futexWaitUntil (word, 0, -1);

    waker.join();
    EXPECT_EQ (word.load(), 1u);
}

TEST (RemoteMapping, TheMemoryIsSealedAtItsSize)
{
    std::string error;
    // The same size is passed to attach below, as both sides have to agree on it.
    auto mapping = SharedMapping::create (sharedStateBytes, error);
    ASSERT_TRUE (mapping) << error;
    EXPECT_NE (ftruncate (mapping.descriptor(), 4096), 0); // the other side cannot shrink it under us

    // A second descriptor for the same memory, which stands for the one the other process would
    // hold.
    const auto copy = fcntl (mapping.descriptor(), F_DUPFD_CLOEXEC, 0);
    auto attached = SharedMapping::attach (copy, sharedStateBytes, error);
    ASSERT_TRUE (attached) << error;
    // Written through one mapping and read through the other, which shows that both see the same
    // memory and not a copy.
    static_cast<int*> (mapping.data())[100] = 1234;
    EXPECT_EQ (static_cast<int*> (attached.data())[100], 1234);

    // An unsealed file is refused.
    char name[] = "/tmp/varnel-unsealedXXXXXX";
    const auto plain = mkstemp (name);
    ASSERT_GE (plain, 0);
    // Removes the name at once. The file lives on through its descriptor and leaves nothing behind
    // in the temp directory.
    unlink (name);
    // Given the right size, so that the missing seal, and not the length, is what makes attach
    // refuse it.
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
    // A fixed seed, so a failing frame comes up again on the next run.
    juce::Random random (99);
    const auto valid = encode (MessageType::reply, 1, sampleReply());
    int accepted = 0;

    // Takes the body by value, so each read fills a fresh object and no fields are left over from
    // the frame before.
    const auto readAs = [&] (const std::vector<std::uint8_t>& frame, auto body)
    {
        Reader r (frame.data(), frame.size());
        readEnvelope (r);
        accepted += decodeBody (r, body) ? 1 : 0;
    };

    // Each frame is read as nine kinds of message, which makes 180000 reads. Even rounds use pure
    // noise and odd rounds a damaged valid message.
    for (int i = 0; i < 20000; ++i)
    {
        std::vector<std::uint8_t> frame;

        if (i % 2 == 0)
        {
            // 0 to 199 bytes, so empty frames and frames shorter than the eight-byte envelope are
            // among them.
            frame.resize ((size_t) random.nextInt (200));

            for (auto& b : frame)
                b = (std::uint8_t) random.nextInt (256);
        }
        else
        {
            // A valid message with a few bytes changed: deeper into the fields.
            frame = valid;

            // The same byte may be hit twice or get the value it already had, so up to three bytes
            // change.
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
        // Requests are read from the same bytes as replies: a body must cope with a frame that was
        // written for another kind of message.
        readAs (frame, LoadRequest {});
        readAs (frame, Hello {});
    }

    EXPECT_GT (accepted, 0); // some changed bytes still make a valid message
}
} // namespace varnel::test
