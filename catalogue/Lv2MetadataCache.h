#pragma once

#include "Lv2Registry.h"

#include <optional>
#include <string>
#include <string_view>

namespace varnel
{
/** The LV2 registry's reading kept on disk, so that a new process lists the LV2
    plug-ins without reading every bundle again.

    The file is JSON: a format name and version, the search path it was made for, and
    the bundles in search order, each with its signature and its plug-ins (or why it
    could not be read). It is only a
    shortcut: one that cannot be used is read from scratch and replaced. */
namespace lv2MetadataCache
{
/** Raise whenever what the reader makes of the metadata changes (the class table, what
    counts as an effect), so that files kept by an older build are read again. */
constexpr int kVersion = 3;

/** A few hundred kilobytes for the plug-ins Debian packages; a larger file is not read. */
constexpr size_t kMaxFileBytes = 16 << 20;

/** What a read produced: the bundles in search order, with what was read from each. */
struct Contents
{
    std::vector<juce::String> order;
    std::map<juce::String, Lv2Registry::Bundle> bundles;
};

/** "Korrin Audio/Varnel LV2 plug-ins.json" in the user's cache folder: Caches on Apple,
    $XDG_CACHE_HOME (else ~/.cache) elsewhere. */
juce::File location();

/** The file's text for a read of the locations. A bundle whose path or signature is not
    UTF-8 is left out, and so read again next time. */
std::string toText (const juce::FileSearchPath& locations, const Contents& contents);

/** What a file's text holds; nothing unless it is whole, of this version and made for
    these locations. Linear, bounded in stack. */
std::optional<Contents> parse (std::string_view utf8, const juce::FileSearchPath& locations);

/** The file's contents; nothing when it is missing, a link, not a regular file, too
    large or not usable for the locations. */
std::optional<Contents> load (const juce::File& file, const juce::FileSearchPath& locations);

/** Replaces the file atomically, creating its folder; false when it could not. */
bool save (const juce::File& file, const juce::FileSearchPath& locations, const Contents& contents);
} // namespace lv2MetadataCache
} // namespace varnel
