#pragma once

namespace varnel::stateBlock
{
/** Whether the XML text of a block is markup of the form the framework writes, within
    the bounds of StateBlock.h, in one pass over it (the rules are at the check itself).
    The text ends at its length or at its first zero byte, as the framework's does. */
bool isWellFormedMarkup (const char* text, int length);
} // namespace varnel::stateBlock
