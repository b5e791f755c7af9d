#pragma once

#include "remote/MessageProtocol.h"

#include <cstdint>
#include <string>
#include <vector>

/** A hosted plug-in's own presets: its programs, and its state as a preset file (a VST3
    plug-in's .vstpreset). Choosing one answers with a SetStateReply, as a restore does. */
namespace varnel::remote
{
inline constexpr std::uint32_t maxPrograms = 4096;

struct ProgramsReply
{
    std::vector<std::string> names;

    void write (Writer& w) const
    {
        w.u32 ((std::uint32_t) names.size());

        for (const auto& n : names)
            w.string (n);
    }
    void read (Reader& r)
    {
        names.resize (r.count (maxPrograms, 4));

        for (auto& n : names)
            n = r.string (maxNameBytes);
    }
};

struct ProgramRequest
{
    std::int32_t slot = 0;
    std::int32_t program = 0;

    void write (Writer& w) const
    {
        w.i32 (slot);
        w.i32 (program);
    }
    void read (Reader& r)
    {
        slot = r.i32In (0, maxInstances - 1);
        program = r.i32In (0, (std::int32_t) maxPrograms - 1);
    }
};
} // namespace varnel::remote
