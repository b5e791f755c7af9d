/*
 * Passes the settings for preparing a slot, the answer to that, and a thread's scheduling as plain
 * structs that write themselves to a Writer and read themselves back from a Reader. Each read
 * takes the fields in the order its write puts them, so a field added to one belongs at the same
 * place in the other.
 */
#pragma once

#include "remote/MessageProtocol.h"

/** Preparing a slot to play, and the scheduling of the helper's audio thread. */
namespace varnel::remote
{
struct PrepareRequest
{
    std::int32_t slot = 0;
    double sampleRate = 44100.0;
    std::int32_t maxBlock = 512;
    std::int32_t inputs = 2;
    std::int32_t outputs = 2;
    bool nonRealtime = false;

    void write (Writer& w) const
    {
        w.i32 (slot);
        w.f64 (sampleRate);
        w.i32 (maxBlock);
        w.i32 (inputs);
        w.i32 (outputs);
        w.boolean (nonRealtime);
    }
    void read (Reader& r)
    {
        // Slots count from zero, hence the - 1; the channel counts below may reach maxChannels
        // itself, or be 0.
        slot = r.i32In (0, maxInstances - 1);
        sampleRate = r.f64In (1.0, 1.0e7);
        maxBlock = r.i32In (1, maxBlockSamples);
        inputs = r.i32In (0, maxChannels);
        outputs = r.i32In (0, maxChannels);
        nonRealtime = r.boolean();
    }
};

struct PrepareReply
{
    bool ok = false;
    std::string error;
    std::int32_t latency = 0;
    double tailSeconds = 0.0;

    void write (Writer& w) const
    {
        w.boolean (ok);
        w.string (error);
        w.i32 (latency);
        w.f64 (tailSeconds);
    }
    void read (Reader& r)
    {
        // Unlike in LoadReply, the remaining fields follow even when ok is false, so nothing here
        // depends on it.
        ok = r.boolean();
        error = r.string (maxTextBytes);
        latency = r.i32In (0, maxLatencySamples);
        tailSeconds = r.f64In (0.0, 1.0e7);
    }
};

/** The scheduling class and priority of the host's audio thread, for the helper's. */
struct SchedulingRequest
{
    std::int32_t policy = 0;
    std::int32_t priority = 0;

    void write (Writer& w) const
    {
        w.i32 (policy);
        w.i32 (priority);
    }
    void read (Reader& r)
    {
        policy = r.i32In (0, 7);
        // On Linux 0 goes with the ordinary policies, 1 to 99 with the real-time ones.
        priority = r.i32In (0, 99);
    }
};
} // namespace varnel::remote
