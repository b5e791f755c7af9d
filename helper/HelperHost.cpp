/*
 * Carries control calls from the socket to ControlCalls and the answers back. The reader thread
 * posts each frame it receives to the message thread, where handle reads the envelope, picks the
 * method by message type and replies under the request's own sequence number. Calls run one after
 * another, in the order they were posted. A frame that cannot be decoded ends the process with
 * status 3; a hang-up or a reply that cannot be sent ends it with status 0. start must succeed
 * before run, and the destructor stops the audio thread before the instances are deleted.
 */
#include "helper/HelperHost.h"

#include "remote/Futex.h"

#include <unistd.h>

namespace varnel::helper
{
using namespace varnel::remote;

namespace
{
// The plug-in's side never writes a malformed call; if one comes, stop.
[[noreturn]] void refuse()
{
    // Ends without destructors or exit handlers, so no hosted plug-in's clean-up runs on the way
    // out.
    std::_Exit (3);
}

// Returns only a fully decoded body, so callers need no failure path and no call runs on half-read
// fields.
template <typename Request>
Request decodeOrRefuse (Reader& r)
{
    Request request;

    if (! decodeBody (r, request))
        refuse();

    return request;
}
} // namespace

// The order of the members matters: shared refers into the mapped memory, and audio and calls keep
// using it, so mapping comes before all three and is destroyed after them.
HelperHost::HelperHost (int socketFd, SharedMapping m)
    : channel (socketFd)
    , mapping (std::move (m))
    , shared (*static_cast<SharedState*> (mapping.data()))
    , audio (shared)
    , calls (shared, audio)
{
}

HelperHost::~HelperHost()
{
    // Set before the shutdown below, so that the reader takes its failed receive for an orderly
    // end and returns; otherwise it would exit the whole process.
    stopping = true;
    audio.stop();
    calls.unloadAll();

    // The reader is blocked in a read: the shutdown ends it.
    channel.shutdown();

    // The thread does not exist when start returned false or was never called, and joining it then
    // would throw.
    if (reader.joinable())
        reader.join();
}

bool HelperHost::start()
{
    // Both sides must agree on the layout of the shared memory before either relies on a field in
    // it.
    if (shared.magic.load() != layoutMagic || shared.version.load() != layoutVersion)
        return false;

    Hello hello;
    hello.pid = (std::int32_t) getpid();

    // Sent before the reader and audio threads start, so it precedes every reply. The deadline is
    // a point on the monotonic clock, five seconds from now in nanoseconds.
    if (channel.send (encode (MessageType::hello, 0, hello), monotonicNanos() + 5'000'000'000) != ChannelResult::ok)
        return false;

    audio.start();
    reader = std::thread ([this]
                          { readLoop(); });
    return true;
}

void HelperHost::run()
{
    juce::MessageManager::getInstance()->runDispatchLoop();
}

void HelperHost::readLoop()
{
    for (;;)
    {
        std::vector<std::uint8_t> frame;

        if (channel.receive (frame, -1) != ChannelResult::ok)
        {
            if (stopping.load())
                return;

            // The plug-in's side is gone: nobody is left to answer, and a hosted plug-in
            // may be stuck, so leave at once.
            std::_Exit (0);
        }

        // The frame is moved into the posted message, which owns it until handle has run; the loop
        // goes on with a new vector.
        juce::MessageManager::callAsync ([this, frame = std::move (frame)]
                                         { handle (frame); });
    }
}

// The other side has ten seconds to take the answer. A failure counts as a hang-up and ends the
// process at once, as in readLoop.
template <typename Body>
void HelperHost::reply (std::uint32_t sequence, const Body& body)
{
    if (channel.send (encode (MessageType::reply, sequence, body), monotonicNanos() + 10'000'000'000) != ChannelResult::ok)
        std::_Exit (0);
}

// The method pointer picks the overload and the body to decode: load takes a LoadRequest and lands
// here, while release takes an int and goes to the overload below, which decodes a SlotRequest and
// passes on its slot.
template <typename Request, typename Reply>
void HelperHost::answer (Reader& r, std::uint32_t sequence, Reply (ControlCalls::*call) (const Request&))
{
    const auto request = decodeOrRefuse<Request> (r);
    reply (sequence, (calls.*call) (request));
}

template <typename Reply>
void HelperHost::answer (Reader& r, std::uint32_t sequence, Reply (ControlCalls::*call) (int))
{
    const auto request = decodeOrRefuse<SlotRequest> (r);
    reply (sequence, (calls.*call) (request.slot));
}

void HelperHost::handle (const std::vector<std::uint8_t>& frame)
{
    Reader r (frame.data(), frame.size());
    const auto envelope = readEnvelope (r);

    // Checked before the cast below, so the switch sees only request types from an envelope that
    // was read whole.
    if (! r.ok() || ! isRequest (envelope.type))
        refuse();

    const auto sequence = envelope.sequence;

    switch ((MessageType) envelope.type)
    {
        case MessageType::load:
            answer (r, sequence, &ControlCalls::load);
            break;
        case MessageType::prepare:
            answer (r, sequence, &ControlCalls::prepare);
            break;
        case MessageType::release:
            answer (r, sequence, &ControlCalls::release);
            break;
        case MessageType::unload:
            answer (r, sequence, &ControlCalls::unload);
            break;
        case MessageType::getState:
            answer (r, sequence, &ControlCalls::getState);
            break;
        case MessageType::setState:
            answer (r, sequence, &ControlCalls::setState);
            break;
        case MessageType::parameters:
            answer (r, sequence, &ControlCalls::parameters);
            break;
        case MessageType::valueText:
            answer (r, sequence, &ControlCalls::valueText);
            break;
        case MessageType::valueForText:
            answer (r, sequence, &ControlCalls::valueForText);
            break;
        case MessageType::scheduling:
            answer (r, sequence, &ControlCalls::scheduling);
            break;
        case MessageType::openEditor:
            answer (r, sequence, &ControlCalls::openEditor);
            break;
        case MessageType::closeEditor:
            answer (r, sequence, &ControlCalls::closeEditor);
            break;
        case MessageType::programs:
            answer (r, sequence, &ControlCalls::programs);
            break;
        case MessageType::setProgram:
            answer (r, sequence, &ControlCalls::setProgram);
            break;
        case MessageType::getPreset:
            answer (r, sequence, &ControlCalls::getPreset);
            break;
        case MessageType::setPreset:
            answer (r, sequence, &ControlCalls::setPreset);
            break;
        case MessageType::quit:
            decodeOrRefuse<Empty> (r);
            // The reply goes out before the loop stops, because run then returns and the host's
            // destructor shuts the channel down.
            reply (sequence, Ack { true, {} });
            juce::MessageManager::getInstance()->stopDispatchLoop();
            break;
        case MessageType::hello:
        case MessageType::reply:
            refuse();
    }
}
} // namespace varnel::helper
