// Xlib stays in this file: its Time and other names clash with the framework's.
#include "XDisplay.h"

#include <cstdlib>
#include <initializer_list>

#if VARNEL_HAVE_X11
#include <X11/Xlib.h>

namespace
{
Display* keptDisplay = nullptr;

int ignoreXErrors (Display*, XErrorEvent*)
{
    return 0;
}
} // namespace

namespace varnel::test
{
void prepareDisplay()
{
    if (keptDisplay != nullptr || std::getenv ("DISPLAY") == nullptr)
        return;

    XInitThreads();
    XSetErrorHandler (ignoreXErrors);
    keptDisplay = XOpenDisplay (nullptr);

    if (keptDisplay == nullptr)
        return;

    // Without a window manager these atoms do not exist yet and the framework
    // only looks them up; create them and keep the connection so they stay.
    for (auto* name : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "WM_STATE" })
        XInternAtom (keptDisplay, name, False);

    XSync (keptDisplay, False);
}

bool hasDisplay()
{
    return keptDisplay != nullptr;
}

bool xAtomExists (const char* name)
{
    auto* display = XOpenDisplay (nullptr);

    if (display == nullptr)
        return false;

    const auto atom = XInternAtom (display, name, True);
    XCloseDisplay (display);
    return atom != None;
}
} // namespace varnel::test
#else
namespace varnel::test
{
void prepareDisplay() {}
bool hasDisplay()
{
    return false;
}

bool xAtomExists (const char*)
{
    return false;
}
} // namespace varnel::test
#endif
