#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnel
{
/** What discovery reads from a VST3 bundle's moduleinfo.json. */
struct ModuleInfo
{
    /** "Factory Info" / "Vendor", trimmed; empty when missing or not text. */
    juce::String vendor;
    /** Every class's "Sub Categories" texts, in order, each once. */
    juce::StringArray subCategories;
};

/** Far above any real moduleinfo.json (a few kilobytes) and its nesting (four levels). */
constexpr size_t kMaxModuleInfoBytes = 1 << 20;
constexpr int kMaxModuleInfoDepth = 64;

/** What a moduleinfo.json text says; nothing when it is not JSON or nests deeper than
    any real one. Linear in the text, bounded in stack. */
std::optional<ModuleInfo> parseModuleInfo (std::string_view text);

/** The content of a regular file of at most the given size; nothing for anything else
    (a folder, a device, a pipe, a larger file, a link when links are not followed),
    without waiting on it. */
std::optional<std::string> readRegularFile (const juce::File& file, size_t maxBytes, bool followLinks = true);

/** The bundles with the extension (".vst3") under the folders, in folder order and
    within a folder by name, depth first. A folder reached through links is walked once,
    a bundle reached twice is listed once, and a bundle's own insides are not searched.
    With `walked`, also the folders it listed, as their paths reached them. */
juce::StringArray findBundles (const juce::FileSearchPath& folders, const juce::String& extension,
                               std::vector<std::string>* walked = nullptr);
} // namespace varnel
