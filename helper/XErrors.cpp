// Xlib through the framework's own symbols, kept to this file: its names clash with the
// framework's (compiled without the shared precompiled headers).
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "helper/XErrors.h"

namespace varnel::helper
{
namespace
{
int ignoreXError (::Display*, XErrorEvent*)
{
    return 0;
}
} // namespace

void keepXErrorsHarmless()
{
    if (juce::XWindowSystem::getInstanceWithoutCreating() != nullptr)
        juce::X11Symbols::getInstance()->xSetErrorHandler (ignoreXError);
}
} // namespace varnel::helper
