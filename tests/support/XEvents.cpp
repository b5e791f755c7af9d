// The framework's X connection, reached through its own X headers: kept apart from
// other test code, where Xlib's names would clash with the framework's.
#include "XEvents.h"

#if defined(__linux__)
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include <juce_events/native/juce_linux_EventLoopInternal.h>

namespace varnel::test
{
void handlePendingXEvents()
{
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();

    if (windowSystem == nullptr || windowSystem->getDisplay() == nullptr)
        return;

    auto* display = windowSystem->getDisplay();
    juce::X11Symbols::getInstance()->xSync (display, False);

    // The same callback a host's run loop calls when the connection is readable.
    juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (juce::X11Symbols::getInstance()->xConnectionNumber (display));
}
} // namespace varnel::test
#else
namespace varnel::test
{
void handlePendingXEvents() {}
} // namespace varnel::test
#endif
