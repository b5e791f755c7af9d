#pragma once

#include <memory>

namespace varnel::test
{
class Lv2Plugin;

/** The plug-in's X11 interface as an LV2 host shows it: in a window of the host's own
    (the parent), with instance access, the resize feature and idle calls on the thread
    that made it. Needs a display.
*/
class Lv2Ui
{
public:
    explicit Lv2Ui (Lv2Plugin& plugin);
    ~Lv2Ui();

    bool isOpen() const noexcept;

    /** One idle call, as a host makes them from its UI loop; false once the interface
        asks to be closed. */
    bool idle();

    /** The size the interface last asked its host for (0 before it asked). */
    int width() const noexcept;
    int height() const noexcept;

    /** True when the interface's window sits in the host's window and is shown. */
    bool isShownInParent() const;

private:
    struct State;
    std::unique_ptr<State> state;
};
} // namespace varnel::test
