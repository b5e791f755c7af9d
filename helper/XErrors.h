#pragma once

namespace varnel::helper
{
/** Makes the helper's X errors harmless. The framework sets no X error handler outside an
    application of its own, and Xlib's default one ends the process at the first error (a
    window of the plug-in's side that went a moment ago is enough); hosted interfaces may
    set handlers of their own, too, so this is called again after each opens and closes. */
void keepXErrorsHarmless();
} // namespace varnel::helper
