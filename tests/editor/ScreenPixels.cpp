/*
 * Asks the X server about windows, including those of other processes, over a connection separate
 * from the framework's. Each query goes through ownDisplay, which installs a process-wide error
 * handler on first use. That handler ignores errors on this connection, so a vanished window gives
 * an empty result instead of ending the process.
 */
#include "ScreenPixels.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <atomic>

namespace varnel::test
{
namespace
{
std::atomic<bool> counting { false };
std::atomic<int> errors { 0 };
XErrorHandler previousHandler = nullptr;
Display* ownConnection = nullptr;

// Errors of the tests' own connection (a window looked at as it goes) are expected; the
// others go on to the handler that was there, and are counted when asked.
int handleError (Display* display, XErrorEvent* event)
{
    if (display == ownConnection)
        return 0;

    if (counting.load())
        ++errors;

    return previousHandler != nullptr ? previousHandler (display, event) : 0;
}

Display* ownDisplay()
{
    // Runs once: a connection that fails to open stays null and is not retried.
    static Display* display = []
    {
        previousHandler = XSetErrorHandler (handleError);
        ownConnection = XOpenDisplay (nullptr);
        return ownConnection;
    }();
    return display;
}
} // namespace

std::vector<std::uint32_t> screenPixels (unsigned long window, int x, int y, int width, int height)
{
    auto* display = ownDisplay();

    if (display == nullptr || width <= 0 || height <= 0)
        return {};

    std::vector<std::uint32_t> pixels;

    // Null when the area is not wholly inside the window or on screen; the result is then empty.
    if (auto* image = XGetImage (display, window, x, y, (unsigned) width, (unsigned) height, AllPlanes, ZPixmap))
    {
        pixels.reserve ((size_t) (width * height));

        // Row by row, so a pixel is at row * width + column; the mask turns 0xff336699 into
        // 0x336699.
        for (int row = 0; row < height; ++row)
            for (int column = 0; column < width; ++column)
                pixels.push_back ((std::uint32_t) XGetPixel (image, column, row) & 0xffffffu);

        XDestroyImage (image);
    }

    return pixels;
}

std::optional<WindowSize> windowSize (unsigned long window)
{
    auto* display = ownDisplay();
    XWindowAttributes attributes;

    if (display == nullptr || XGetWindowAttributes (display, window, &attributes) == 0)
        return std::nullopt;

    return WindowSize { attributes.width, attributes.height };
}

bool windowViewable (unsigned long window)
{
    auto* display = ownDisplay();
    XWindowAttributes attributes;
    return display != nullptr && XGetWindowAttributes (display, window, &attributes) != 0 && attributes.map_state == IsViewable;
}

void resizeWindow (unsigned long window, int width, int height)
{
    if (auto* display = ownDisplay())
    {
        XResizeWindow (display, window, (unsigned) width, (unsigned) height);
        // Waits until the server has handled the resize, which is otherwise only queued.
        XSync (display, False);
    }
}

void startCountingXErrors()
{
    // Installs the handler first, or errors would go uncounted.
    ownDisplay();
    errors = 0;
    counting = true;
}

int countedXErrors()
{
    return errors.load();
}
} // namespace varnel::test
