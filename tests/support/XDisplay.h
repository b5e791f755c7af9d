#pragma once

namespace varnel::test
{
/** Makes X errors non-fatal and Xlib thread-safe for the tests; does nothing without a display. */
void prepareDisplay();

/** True when an X display can be opened. */
bool hasDisplay();

/** True when the X server already has an atom of that name; creates none. */
bool xAtomExists (const char* name);
} // namespace varnel::test
