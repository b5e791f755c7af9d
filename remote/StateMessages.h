/*
 * Moves a plug-in's state as one opaque block of bytes behind its length, and answers a restore
 * with the resulting parameter values and latency. In the replies ok is just another field: the
 * rest is written and read whatever it says, so the layout does not depend on success.
 */
#pragma once

#include "remote/MessageProtocol.h"

#include <cstdint>
#include <vector>

/** A hosted plug-in's state, saved and restored. */
namespace varnel::remote
{
struct StateReply
{
    bool ok = false;
    std::vector<std::uint8_t> state;

    void write (Writer& w) const
    {
        w.boolean (ok);
        w.bytes (state.data(), state.size());
    }
    void read (Reader& r)
    {
        ok = r.boolean();
        state = r.bytes (maxStateBytes);
    }
};

struct SetStateRequest
{
    std::int32_t slot = 0;
    std::vector<std::uint8_t> state;

    void write (Writer& w) const
    {
        w.i32 (slot);
        w.bytes (state.data(), state.size());
    }
    void read (Reader& r)
    {
        slot = r.i32In (0, maxInstances - 1);
        state = r.bytes (maxStateBytes);
    }
};

/** The values every parameter holds after a restore, and the latency it left. */
struct SetStateReply
{
    bool ok = false;
    std::vector<float> values;
    std::int32_t latency = 0;

    void write (Writer& w) const
    {
        w.boolean (ok);
        w.u32 ((std::uint32_t) values.size());

        for (auto v : values)
            w.f32 (v);

        w.i32 (latency);
    }
    void read (Reader& r)
    {
        ok = r.boolean();
        // Each float takes 4 bytes, so the full 256 need 1024 still unread; a count that is too
        // large gives an empty list and fails the message.
        values.resize (r.count (maxParameters, 4));

        for (auto& v : values)
            v = r.f32In (0.0f, 1.0f);

        latency = r.i32In (0, maxLatencySamples);
    }
};
} // namespace varnel::remote
