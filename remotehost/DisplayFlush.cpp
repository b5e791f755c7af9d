// The framework's X connection, through its own X headers: kept to this file, where
// Xlib's names cannot clash with the framework's (compiled without the shared headers).
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "remotehost/DisplayFlush.h"

namespace varnel::remotehost
{
void flushDisplay()
{
    if (auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating())
        if (auto* display = windowSystem->getDisplay())
            juce::X11Symbols::getInstance()->xSync (display, False);
}
} // namespace varnel::remotehost
