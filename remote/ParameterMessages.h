/*
 * Carries parameter descriptions and the conversions between a value and its text. A parameter
 * list travels as a count and then each item; the two conversions are pairs of request and reply,
 * where the request names a slot and an index. Each write and its read must go through the same
 * fields in the same order. A failed read still fills fields with fallbacks that look valid, such
 * as slot 0 or value 0, so a body is to be used only once decodeBody has returned true.
 */
#pragma once

#include "remote/MessageProtocol.h"

#include <string>
#include <vector>

/** The hosted plug-in's parameters: their descriptions, and a value's text both ways. */
namespace varnel::remote
{
struct ParameterInfo
{
    enum Flags : std::uint32_t
    {
        automatable = 1,
        meta = 2,
        boolean = 4,
        discrete = 8,
        orientationInverted = 16,
        allFlags = 31
    };

    std::string id, name, label;
    float defaultValue = 0.0f;
    float value = 0.0f;
    std::int32_t numSteps = 0;
    std::uint32_t flags = 0;
    std::int32_t category = 0;
    std::vector<std::string> valueStrings;

    void write (Writer& w) const
    {
        w.string (id);
        w.string (name);
        w.string (label);
        w.f32 (defaultValue);
        w.f32 (value);
        w.i32 (numSteps);
        w.u32 (flags);
        w.i32 (category);
        w.u32 ((std::uint32_t) valueStrings.size());

        for (const auto& s : valueStrings)
            w.string (s);
    }

    void read (Reader& r)
    {
        id = r.string (maxNameBytes);
        name = r.string (maxNameBytes);
        label = r.string (maxNameBytes);
        defaultValue = r.f32In (0.0f, 1.0f);
        value = r.f32In (0.0f, 1.0f);
        numSteps = r.i32In (0, 0x7fffffff);
        flags = r.u32();
        // A bit outside allFlags refuses the message: 32 fails, 5 (automatable and boolean)
        // passes. A new flag must therefore be added to allFlags too.
        r.check ((flags & ~allFlags) == 0);
        category = r.i32In (0, 0x7fffffff);
        // An empty string still takes its 4-byte length, so with 20 bytes left a count of 6 is
        // refused, as it needs 24.
        const auto n = r.count (maxValueStrings, 4);
        valueStrings.resize (n);

        for (auto& s : valueStrings)
            s = r.string (maxNameBytes);
    }
};

inline void writeParameters (Writer& w, const std::vector<ParameterInfo>& list)
{
    w.u32 ((std::uint32_t) list.size());

    for (const auto& p : list)
        p.write (w);
}

inline void readParameters (Reader& r, std::vector<ParameterInfo>& list)
{
    // A refused count empties the list; a failure inside an item leaves it at full length, with
    // fallbacks in the rest.
    list.resize (r.count (maxParameters, 40));

    for (auto& p : list)
        p.read (r);
}

struct ParametersReply
{
    std::vector<ParameterInfo> parameters;

    void write (Writer& w) const { writeParameters (w, parameters); }
    void read (Reader& r) { readParameters (r, parameters); }
};

struct ValueTextRequest
{
    std::int32_t slot = 0;
    std::int32_t index = 0;
    float value = 0.0f;

    void write (Writer& w) const
    {
        w.i32 (slot);
        w.i32 (index);
        w.f32 (value);
    }
    void read (Reader& r)
    {
        slot = r.i32In (0, maxInstances - 1);
        // This holds the index to 255, the most the protocol allows, not to the number of
        // parameters the hosted plug-in has.
        index = r.i32In (0, maxParameters - 1);
        value = r.f32In (0.0f, 1.0f);
    }
};

struct TextReply
{
    std::string text;

    void write (Writer& w) const { w.string (text); }
    void read (Reader& r) { text = r.string (maxTextBytes); }
};

struct ValueForTextRequest
{
    std::int32_t slot = 0;
    std::int32_t index = 0;
    std::string text;

    void write (Writer& w) const
    {
        w.i32 (slot);
        w.i32 (index);
        w.string (text);
    }
    void read (Reader& r)
    {
        slot = r.i32In (0, maxInstances - 1);
        index = r.i32In (0, maxParameters - 1);
        text = r.string (maxTextBytes);
    }
};

struct ValueReply
{
    float value = 0.0f;

    void write (Writer& w) const { w.f32 (value); }
    void read (Reader& r) { value = r.f32In (0.0f, 1.0f); }
};
} // namespace varnel::remote
