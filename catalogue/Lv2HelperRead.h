#pragma once

#include "Lv2MetadataReader.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace varnel
{
/** What reading LV2 metadata in helper processes gave. */
struct Lv2HelperRead
{
    /** The plug-ins of the wanted bundles that were read, by bundle path. */
    Lv2BundlePlugins plugins;
    /** Bundles that could not be read, with the reason the chooser gives. */
    std::map<juce::String, juce::String> unreadable;
    /** Empty unless the read failed as a whole: no helper, or one that answered garbage. */
    juce::String failure;
    /** Asked to stop: nothing of the read is to be kept. */
    bool stopped = false;
};

/** Reads the wanted bundles' metadata in `helper --lv2-catalogue`, never in this process.
    A helper that crashes, is killed for making no progress for `stallTimeoutMs`, or
    refuses a bundle names the bundle it was at: that one is left out, and the others
    are read again without it. */
Lv2HelperRead readLv2InHelper (const juce::File& helper, const juce::FileSearchPath& locations,
                               const std::vector<juce::String>& bundles, const std::set<juce::String>& wanted,
                               const std::atomic<bool>& stopping, int stallTimeoutMs);

/** The helper's side of the exchange, and the reading of it: lines of progress, then
    "answer" and the plug-ins as the metadata cache writes them. */
namespace lv2HelperAnswer
{
/** A few bytes a bundle and plug-in, and the cache file's largest text. */
constexpr size_t kMaxBytes = 32 << 20;

/** A read that loses more bundles than this is broken as a whole. */
constexpr int kMaxUnreadable = 32;

enum class Step
{
    loading,
    describing,
    refused
};

std::string progressLine (Step step, size_t bundle);

/** The line before the plug-ins. */
constexpr std::string_view kAnswerLine = "answer\n";

/** The helper's arguments for the locations, the bundles to load in order, and which of
    them to describe. */
std::vector<std::string> arguments (const juce::FileSearchPath& locations, const std::vector<juce::String>& bundles, const std::set<juce::String>& wanted);

/** What the helper makes of its arguments; nothing when they are not its own. */
struct Request
{
    juce::FileSearchPath locations;
    std::vector<juce::String> bundles;
    std::set<juce::String> wanted;
};

std::optional<Request> parseArguments (int argc, const char* const* argv);

/** The text after the answer line. */
std::string answerText (const Request& request, const Lv2BundlePlugins& plugins);
} // namespace lv2HelperAnswer
} // namespace varnel
