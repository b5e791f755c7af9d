#pragma once

#include "remote/MessageProtocol.h"

#include <cstdint>

namespace varnel::remote
{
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
