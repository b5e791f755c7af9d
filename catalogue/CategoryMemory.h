#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <unordered_map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnel
{
/** The one file the chooser keeps: for each plug-in file or identifier, the category
    text the plug-in reported the last time it was shown. */
namespace categoryMemory
{
/** One member of the file, in the file's order. */
struct Member
{
    /** A plug-in's file or identifier. */
    juce::String name;
    /** The remembered category, when the value is text. */
    std::optional<juce::String> category;
    /** Any other value's JSON text, written back as it was found. */
    std::string otherValue;
};

using Members = std::vector<Member>;

/** Larger files are neither read nor replaced, so a click stays well under a second;
    real ones stay far below (100,000 entries take some 7 MB). */
constexpr size_t kMaxFileBytes = 16 << 20;

/** "Korrin Audio/Varnel categories.json" in the user's settings folder: Application
    Support on Apple, $XDG_CONFIG_HOME (else ~/.config) elsewhere. */
juce::File location();

/** The members of a memory file's text; nothing unless it is one JSON object. A name
    given twice keeps its first place and its last value. Linear, bounded in stack. */
std::optional<Members> parse (std::string_view utf8);

/** The file's text for the members: one member a line, "\r\n" line endings. */
std::string toText (const Members& members);

/** The file's members; nothing when it is missing, not a regular file, too large or
    not an object. */
std::optional<Members> read (const juce::File& file = location());

/** The remembered categories by plug-in, from the text members. */
std::unordered_map<juce::String, juce::String> categories (const std::optional<Members>& members);
} // namespace categoryMemory

/** Records the description's category under its file or identifier, writing the file
    only when that changes it. The file is replaced atomically; one that cannot be read
    is kept beside it first; one the user made read-only is left alone. Failures are
    silent. */
void rememberCategory (const juce::PluginDescription& description);
void rememberCategory (const juce::PluginDescription& description, const juce::File& file);
} // namespace varnel
