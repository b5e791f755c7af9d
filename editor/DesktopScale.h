#pragma once

#include <juce_core/juce_core.h>

namespace varnel
{
/** The desktop's scale from its settings: GDK_SCALE where it is a whole number above
    zero, else the X resources' Xft.dpi over 96, else 1; between 1 and 4. */
double desktopScaleFrom (const char* gdkScale, const juce::String& xResources);

/** The scale of the desktop the window opens on, read from the environment and the X
    server's resources. The framework leaves a plug-in's window at 1 unless the host
    sets a scale, so the window takes this one itself. Message thread. */
double desktopScale();
} // namespace varnel
