#pragma once

#include "helper/HostedSlot.h"
#include "remote/Messages.h"

namespace varnel::helper
{
/** The answers about a hosted instance's own presets, on the message thread: its programs,
    one chosen, and its state as a preset file read and applied. A slot that holds no
    instance answers empty or not ok. */
namespace presets
{
remote::ProgramsReply programsOf (HostedSlot* slot);
remote::SetStateReply chooseProgram (HostedSlot* slot, int program);
remote::StateReply presetOf (HostedSlot* slot);
remote::SetStateReply applyPreset (HostedSlot* slot, const std::vector<std::uint8_t>& preset);
} // namespace presets
} // namespace varnel::helper
