#pragma once

#include "remote/MessageFields.h"
#include "remote/SharedLayout.h"

#include <cstdint>
#include <string>
#include <vector>

/** The protocol's version and bounds, the message types, the envelope every message
    starts with, and the messages every part of the protocol uses. */
namespace varnel::remote
{
inline constexpr std::uint32_t protocolVersion = 1;

inline constexpr std::uint32_t maxNameBytes = 4096;
inline constexpr std::uint32_t maxTextBytes = 64 * 1024;
inline constexpr std::uint32_t maxDescriptionBytes = 1u << 20;
inline constexpr std::uint32_t maxStateBytes = 48u << 20;
inline constexpr std::uint32_t maxValueStrings = 1024;
inline constexpr int maxLatencySamples = 1 << 20;

enum class MessageType : std::uint32_t
{
    hello = 1,    // helper -> plug-in, once at its start: protocolVersion, pid
    load,         // LoadRequest -> LoadReply
    prepare,      // PrepareRequest -> PrepareReply
    release,      // SlotRequest -> Ack
    unload,       // SlotRequest -> Ack
    getState,     // SlotRequest -> StateReply
    setState,     // SetStateRequest -> SetStateReply
    parameters,   // SlotRequest -> ParametersReply
    valueText,    // ValueTextRequest -> TextReply
    valueForText, // ValueForTextRequest -> ValueReply
    scheduling,   // SchedulingRequest -> Ack
    openEditor,   // OpenEditorRequest -> EditorReply
    closeEditor,  // SlotRequest -> Ack
    quit,         // none -> Ack
    reply = 100
};

inline bool isRequest (std::uint32_t type) noexcept
{
    return type >= (std::uint32_t) MessageType::load && type <= (std::uint32_t) MessageType::quit;
}

struct Envelope
{
    std::uint32_t type = 0;
    std::uint32_t sequence = 0;
};

template <typename Body>
std::vector<std::uint8_t> encode (MessageType type, std::uint32_t sequence, const Body& body)
{
    Writer w;
    w.u32 ((std::uint32_t) type);
    w.u32 (sequence);
    body.write (w);
    return std::move (w.out);
}

inline Envelope readEnvelope (Reader& r) noexcept
{
    Envelope e;
    e.type = r.u32();
    e.sequence = r.u32();
    r.check (e.type == (std::uint32_t) MessageType::reply || e.type == (std::uint32_t) MessageType::hello || isRequest (e.type));
    return e;
}

/** Reads the body after the envelope: true only if every field was in bounds and nothing follows. */
template <typename Body>
bool decodeBody (Reader& r, Body& body)
{
    body.read (r);
    return r.finished();
}

//==============================================================================
struct Empty
{
    void write (Writer&) const {}
    void read (Reader&) {}
};

struct Hello
{
    std::uint32_t version = protocolVersion;
    std::int32_t pid = 0;

    void write (Writer& w) const
    {
        w.u32 (version);
        w.i32 (pid);
    }
    void read (Reader& r)
    {
        version = r.u32();
        pid = r.i32();
        r.check (version == protocolVersion);
    }
};

struct Ack
{
    bool ok = false;
    std::string error;

    void write (Writer& w) const
    {
        w.boolean (ok);
        w.string (error);
    }
    void read (Reader& r)
    {
        ok = r.boolean();
        error = r.string (maxTextBytes);
    }
};

struct SlotRequest
{
    std::int32_t slot = 0;

    void write (Writer& w) const { w.i32 (slot); }
    void read (Reader& r) { slot = r.i32In (0, maxInstances - 1); }
};
} // namespace varnel::remote
