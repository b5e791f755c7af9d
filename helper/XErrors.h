#pragma once

namespace varnel::helper
{
/** Makes the helper's X errors harmless again. Hosted interfaces set handlers of their
    own and may leave Xlib's default one behind, which ends the process at the first error
    (a window of the plug-in's side that went a moment ago is enough). */
void keepXErrorsHarmless();
} // namespace varnel::helper
