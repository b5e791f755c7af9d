/*
 * Works out a window scale in two steps: desktopScale() fetches the raw settings, and
 * desktopScaleFrom() judges them without touching the system, so it gives the same result for the
 * same text.
 */
#include "DesktopScale.h"

#include <cmath>
#include <cstdlib>
#include <dlfcn.h>

namespace varnel
{
double desktopScaleFrom (const char* gdkScale, const juce::String& xResources)
{
    // A value of 3 gives 3 and 8 is held to 4, while 0 or 1.5 falls through to the resources.
    if (gdkScale != nullptr)
        if (const auto whole = juce::String (gdkScale).trim(); whole.containsOnly ("0123456789") && whole.getIntValue() > 0)
            return juce::jlimit (1, 4, whole.getIntValue());

    for (const auto& line : juce::StringArray::fromLines (xResources))
    {
        if (! line.trim().startsWith ("Xft.dpi:"))
            continue;

        // Scales in quarter steps, as desktops offer them: 144 dpi is 1.5.
        const auto dpi = line.fromFirstOccurrenceOf (":", false, false).trim().getDoubleValue();

        // 120 dpi is 5 quarters, so 1.25; 100 dpi rounds to 4 quarters, so 1; 72 dpi would be 0.75
        // and is raised to 1.
        if (dpi > 0.0)
            return juce::jlimit (1.0, 4.0, std::round (dpi / 96.0 * 4.0) / 4.0);
    }

    return 1.0;
}

double desktopScale()
{
    const auto* gdk = std::getenv ("GDK_SCALE");

    if (gdk != nullptr || std::getenv ("DISPLAY") == nullptr)
        return desktopScaleFrom (gdk, {});

    // The framework loads Xlib itself rather than linking it; so does this, for one question.
    juce::String resources;

    if (auto* xlib = dlopen ("libX11.so.6", RTLD_LAZY | RTLD_LOCAL))
    {
        using Open = void* (*) (const char*);
        using Close = int (*) (void*);
        using Resources = char* (*) (void*);
        const auto open = reinterpret_cast<Open> (dlsym (xlib, "XOpenDisplay"));
        const auto close = reinterpret_cast<Close> (dlsym (xlib, "XCloseDisplay"));
        const auto strings = reinterpret_cast<Resources> (dlsym (xlib, "XResourceManagerString"));

        if (open != nullptr && close != nullptr && strings != nullptr)
        {
            if (auto* display = open (nullptr))
            {
                // The text belongs to the display, so it is copied before the display is closed.
                // It is null when the server holds no resources.
                if (const auto* text = strings (display))
                    resources = juce::String::fromUTF8 (text);

                close (display);
            }
        }

        // Last, since the function pointers point into the library.
        dlclose (xlib);
    }

    return desktopScaleFrom (nullptr, resources);
}
} // namespace varnel
