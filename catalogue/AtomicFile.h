#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <string>

#include <sys/types.h>

namespace varnel
{
/** Writes the text to a new file beside the target and renames it into place, so a
    reader sees the old file or the new one, never a part. A link in the target's place
    is replaced, not followed. The mode, when given, is the new file's; otherwise the
    process's default. False when nothing was replaced. */
bool replaceAtomically (const juce::File& target, const std::string& text, std::optional<mode_t> mode);
} // namespace varnel
