#pragma once

namespace varnel::test
{
/** Makes a bare X server usable by the framework; does nothing without a display. */
void prepareDisplay();

/** True when an X display can be opened. */
bool hasDisplay();
} // namespace varnel::test
