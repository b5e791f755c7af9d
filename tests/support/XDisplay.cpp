// Xlib stays in this file: its Time and other names clash with the framework's.
#include "XDisplay.h"

#include <cstdlib>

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

    // The framework's own X calls need none of this (the bare-display tests show it);
    // hosted plug-ins' interfaces are not all as careful, and would end the test run.
    XInitThreads();
    XSetErrorHandler (ignoreXErrors);
    keptDisplay = XOpenDisplay (nullptr);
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
