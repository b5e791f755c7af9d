#pragma once

namespace varnel::helper
{
/** varnel-helper --describe <bundle>: writes what the VST3 module's factory says about
    its classes on standard output (vst3Descriptions::answerText) and ends with status 0;
    any other ending is no description. A binary that is not a regular file is refused
    before it is opened. */
int describeMain (const char* bundlePath);
} // namespace varnel::helper
