#pragma once

#include <juce_core/juce_core.h>

namespace varnel::render
{
/** SIGINT and SIGTERM, taken by a thread of their own so that they end a render even
    while a block waits for a hosted plug-in that hangs (an offline render waits without
    a deadline). The thread kills the helpers, which ends that wait; the render then
    stops as for any error. Should it not stop soon, the thread removes the unfinished
    output itself and ends the process.
*/
namespace interrupts
{
/** Call first in main, before any other thread starts, so that every thread inherits
    the blocked signals. */
void start();

bool requested() noexcept;

/** The file being written, removed on an interrupt that the render does not see;
    an empty File once it is done with. */
void setUnfinishedFile (const juce::File& file);
} // namespace interrupts
} // namespace varnel::render
