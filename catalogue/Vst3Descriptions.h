#pragma once

#include <juce_core/juce_core.h>

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnel
{
/** What a VST3 module's factory says about one of its classes, as the framework's VST3
    format describes it. */
struct DescribedClass
{
    juce::String name, maker, category, version;
    int uid = 0;
    int inputs = 0, outputs = 0;
    bool isInstrument = false;

    bool operator== (const DescribedClass& other) const noexcept;
};

/** What describing a bundle's module gave, and the binary's file times it was made for. */
struct DescribedBundle
{
    std::string signature;
    /** False when the describing failed (a crash, a hang, garbage, no plug-in): the
        bundle is filed by its name until its binary changes. */
    bool described = false;
    std::vector<DescribedClass> classes;
};

/** A module's classes as the helper writes them on its standard output, and the on-disk
    cache of described bundles. Both are JSON, bounded and checked whole before use. */
namespace vst3Descriptions
{
/** Far above any real module (a handful of classes, names of a few dozen characters). */
constexpr size_t kMaxClasses = 256;
constexpr int kMaxTextLength = 1024;
constexpr int kMaxChannels = 1024;
constexpr size_t kMaxAnswerBytes = 256 << 10;
constexpr size_t kMaxFileBytes = 16 << 20;

/** Raise whenever what a description holds changes, so that older files are read again. */
constexpr int kVersion = 1;

/** The helper's answer for a module's classes. */
std::string answerText (const std::vector<DescribedClass>& classes);

/** The classes an answer gives; nothing unless it is whole, of this version, and within
    the bounds. */
std::optional<std::vector<DescribedClass>> parseAnswer (std::string_view utf8);

/** Described bundles by bundle path. */
using Bundles = std::map<juce::String, DescribedBundle>;

/** "Korrin Audio/Varnel VST3 plug-ins.json" in the user's cache folder. */
juce::File location();

std::string fileText (const Bundles& bundles);

/** What a cache file's text holds; nothing unless it is whole and of this version. */
std::optional<Bundles> parseFile (std::string_view utf8);

/** The file's bundles; nothing when it is missing, a link, not a regular file, too large
    or not usable. */
std::optional<Bundles> load (const juce::File& file);

/** Replaces the file atomically, creating its folder; false when it could not. */
bool save (const juce::File& file, const Bundles& bundles);
} // namespace vst3Descriptions
} // namespace varnel
