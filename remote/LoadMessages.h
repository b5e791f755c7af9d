#pragma once

#include "remote/MessageProtocol.h"
#include "remote/ParameterMessages.h"

#include <string>

/** Loading a plug-in into a slot, and what the plug-in's side learns of it: its buses,
    the layouts it takes, its latency and parameters. */
namespace varnel::remote
{
/** Which main layouts an instance takes: bit (inputs - 1) * 2 + (outputs - 1). */
inline constexpr std::uint32_t layoutBit (int inputs, int outputs) noexcept
{
    return 1u << ((inputs - 1) * 2 + (outputs - 1));
}

struct InstanceInfo
{
    std::string name;
    std::int32_t mainInputs = 0;
    std::int32_t mainOutputs = 0;
    std::uint32_t supportedLayouts = 0;
    std::int32_t latency = 0;
    double tailSeconds = 0.0;
    bool acceptsMidi = false;
    bool producesMidi = false;
    bool hasEditor = false;
    std::int32_t bypassIndex = -1;
    std::vector<ParameterInfo> parameters;
    // The framework's PluginDescription as XML, as the helper found the plug-in: a VST3
    // asked for by its bundle alone is scanned there, never in the host.
    std::string description;

    void write (Writer& w) const
    {
        w.string (name);
        w.i32 (mainInputs);
        w.i32 (mainOutputs);
        w.u32 (supportedLayouts);
        w.i32 (latency);
        w.f64 (tailSeconds);
        w.boolean (acceptsMidi);
        w.boolean (producesMidi);
        w.boolean (hasEditor);
        w.i32 (bypassIndex);
        writeParameters (w, parameters);
        w.string (description);
    }

    void read (Reader& r)
    {
        name = r.string (maxNameBytes);
        mainInputs = r.i32In (0, maxChannels);
        mainOutputs = r.i32In (0, maxChannels);
        supportedLayouts = r.u32();
        r.check (supportedLayouts < 16);
        latency = r.i32In (0, maxLatencySamples);
        tailSeconds = r.f64In (0.0, 1.0e7);
        acceptsMidi = r.boolean();
        producesMidi = r.boolean();
        hasEditor = r.boolean();
        bypassIndex = r.i32In (-1, maxParameters - 1);
        readParameters (r, parameters);
        r.check (bypassIndex < (std::int32_t) parameters.size());
        description = r.string (maxDescriptionBytes);
    }
};

struct LoadRequest
{
    std::int32_t slot = 0;
    std::string description; // the framework's PluginDescription as XML
    double sampleRate = 44100.0;
    std::int32_t blockSize = 512;

    void write (Writer& w) const
    {
        w.i32 (slot);
        w.string (description);
        w.f64 (sampleRate);
        w.i32 (blockSize);
    }
    void read (Reader& r)
    {
        slot = r.i32In (0, maxInstances - 1);
        description = r.string (maxDescriptionBytes);
        sampleRate = r.f64In (1.0, 1.0e7);
        blockSize = r.i32In (1, 1 << 20);
    }
};

struct LoadReply
{
    bool ok = false;
    std::string error;
    InstanceInfo info;

    void write (Writer& w) const
    {
        w.boolean (ok);
        w.string (error);

        if (ok)
            info.write (w);
    }
    void read (Reader& r)
    {
        ok = r.boolean();
        error = r.string (maxTextBytes);

        if (ok)
            info.read (r);
    }
};
} // namespace varnel::remote
