#pragma once

#include <cstdint>
#include <optional>
#include <vector>

/** What the X server shows, for tests of windows that other processes draw into. Xlib
    stays in ScreenPixels.cpp: its names clash with the framework's. */
namespace varnel::test
{
struct WindowSize
{
    int width = 0, height = 0;
};

/** An area of a window as the screen shows it, child windows of other programs included,
    as 0xRRGGBB; empty if the window is not on screen. */
std::vector<std::uint32_t> screenPixels (unsigned long window, int x, int y, int width, int height);

/** A window's size; none once it is gone. */
std::optional<WindowSize> windowSize (unsigned long window);

/** Whether a window is mapped, with every window it is inside. */
bool windowViewable (unsigned long window);

/** Resizes a window from outside, as the program that drew it would. */
void resizeWindow (unsigned long window, int width, int height);

/** Counts the X errors of this process's other connections (the framework's) from now on. */
void startCountingXErrors();
int countedXErrors();
} // namespace varnel::test
