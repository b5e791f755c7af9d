#pragma once

#include "remote/SharedLayout.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

/** The control messages between the plug-in and its helper: one request, one reply.

    Every message is a frame (FramedChannel) holding its type, a sequence number the
    reply repeats, and its fields. Each field is read with a bound; a message that breaks
    one, or holds anything after its last field, is refused as a whole: a peer that writes
    such a thing is taken to have crashed.
*/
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
    openEditor,   // OpenEditorRequest -> EditorReply (not answered yet: Ack with ok false)
    closeEditor,  // SlotRequest -> Ack
    quit,         // none -> Ack
    reply = 100
};

inline bool isRequest (std::uint32_t type) noexcept
{
    return type >= (std::uint32_t) MessageType::load && type <= (std::uint32_t) MessageType::quit;
}

class Writer
{
public:
    void u32 (std::uint32_t v) { raw (&v, sizeof (v)); }
    void i32 (std::int32_t v) { raw (&v, sizeof (v)); }
    void u64 (std::uint64_t v) { raw (&v, sizeof (v)); }
    void f32 (float v) { raw (&v, sizeof (v)); }
    void f64 (double v) { raw (&v, sizeof (v)); }
    void boolean (bool v) { u32 (v ? 1 : 0); }

    void bytes (const void* data, std::size_t size)
    {
        u32 ((std::uint32_t) size);
        raw (data, size);
    }

    void string (const std::string& s) { bytes (s.data(), s.size()); }

    std::vector<std::uint8_t> out;

private:
    void raw (const void* data, std::size_t size)
    {
        const auto* p = static_cast<const std::uint8_t*> (data);
        out.insert (out.end(), p, p + size);
    }
};

/** Reads fields in order; the first one out of bounds makes every later read fail. */
class Reader
{
public:
    Reader (const std::uint8_t* data, std::size_t size) noexcept
        : p (data)
        , left (size)
    {
    }

    std::uint32_t u32() noexcept { return rawValue<std::uint32_t>(); }
    std::int32_t i32() noexcept { return rawValue<std::int32_t>(); }
    std::uint64_t u64() noexcept { return rawValue<std::uint64_t>(); }

    std::int32_t i32In (std::int32_t low, std::int32_t high) noexcept
    {
        const auto v = i32();
        return check (v >= low && v <= high) ? v : low;
    }

    float f32In (float low, float high) noexcept
    {
        const auto v = rawValue<float>();
        return check (std::isfinite (v) && v >= low && v <= high) ? v : low;
    }

    double f64In (double low, double high) noexcept
    {
        const auto v = rawValue<double>();
        return check (std::isfinite (v) && v >= low && v <= high) ? v : low;
    }

    bool boolean() noexcept
    {
        const auto v = u32();
        return check (v <= 1) && v == 1;
    }

    std::string string (std::uint32_t maxBytes)
    {
        const auto size = u32();

        if (! check (size <= maxBytes && size <= left))
            return {};

        std::string s (reinterpret_cast<const char*> (p), size);
        skip (size);
        return s;
    }

    std::vector<std::uint8_t> bytes (std::uint32_t maxBytes)
    {
        const auto size = u32();

        if (! check (size <= maxBytes && size <= left))
            return {};

        std::vector<std::uint8_t> b (p, p + size);
        skip (size);
        return b;
    }

    /** A count of items, each at least minItemBytes long, that fits what is left. */
    std::uint32_t count (std::uint32_t maxItems, std::uint32_t minItemBytes) noexcept
    {
        const auto n = u32();
        return check (n <= maxItems && (std::uint64_t) n * minItemBytes <= left) ? n : 0;
    }

    bool check (bool condition) noexcept
    {
        good = good && condition;
        return good;
    }

    bool ok() const noexcept { return good; }
    bool finished() const noexcept { return good && left == 0; }

private:
    template <typename T>
    T rawValue() noexcept
    {
        T v {};

        if (check (left >= sizeof (T)))
        {
            std::memcpy (&v, p, sizeof (T));
            skip (sizeof (T));
        }

        return v;
    }

    void skip (std::size_t n) noexcept
    {
        p += n;
        left -= n;
    }

    const std::uint8_t* p;
    std::size_t left;
    bool good = true;
};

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
        r.check ((flags & ~allFlags) == 0);
        category = r.i32In (0, 0x7fffffff);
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
    list.resize (r.count (maxParameters, 40));

    for (auto& p : list)
        p.read (r);
}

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
        ok = r.boolean();
        error = r.string (maxTextBytes);
        latency = r.i32In (0, maxLatencySamples);
        tailSeconds = r.f64In (0.0, 1.0e7);
    }
};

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
        values.resize (r.count (maxParameters, 4));

        for (auto& v : values)
            v = r.f32In (0.0f, 1.0f);

        latency = r.i32In (0, maxLatencySamples);
    }
};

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
        priority = r.i32In (0, 99);
    }
};

/** The hosted interface in an X11 window of the helper's, made a child of the plug-in's
    window `parent`; resizes come back as the window's own configure events. */
struct OpenEditorRequest
{
    std::int32_t slot = 0;
    std::uint64_t parent = 0;

    void write (Writer& w) const
    {
        w.i32 (slot);
        w.u64 (parent);
    }
    void read (Reader& r)
    {
        slot = r.i32In (0, maxInstances - 1);
        parent = r.u64();
    }
};

struct EditorReply
{
    bool ok = false;
    std::uint64_t window = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;

    void write (Writer& w) const
    {
        w.boolean (ok);
        w.u64 (window);
        w.i32 (width);
        w.i32 (height);
    }
    void read (Reader& r)
    {
        ok = r.boolean();
        window = r.u64();
        width = r.i32In (0, 1 << 15);
        height = r.i32In (0, 1 << 15);
    }
};
} // namespace varnel::remote
