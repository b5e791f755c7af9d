#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

namespace varnel
{
/** What LV2 plug-in classes say about categories: every core class's hint word, and the
    core hierarchy for a world that lacks the core bundle. Pure lookups on tables built
    once; callable from any thread once `prepare` has run. */
namespace lv2Classes
{
/** The core classes' namespace. */
constexpr const char* kCore = "http://lv2plug.in/ns/lv2core#";

/** Builds the tables now. A thread that uses them must be stopped before statics are
    destroyed, so whoever starts one calls this first. */
void prepare();

/** A core class's parent, when the class is a core one with a parent. */
std::optional<juce::String> coreParentOf (const juce::String& classUri);

/** A class and its ancestors by the core classes' parents, most specific first. */
juce::StringArray coreChain (const juce::String& classUri);

/** The hint word of the nearest class in a class chain (most specific first) that the
    table knows; empty when none, or when that class gives none. */
juce::String hintForChain (const juce::StringArray& classUris);

/** The hint words of a plug-in's declared types, by their chains, sorted: a type that
    another declared type descends from is left out ("a :Plugin ; a :CompressorPlugin"
    is a compressor, and an amplifier that also says it is a dynamics plug-in stays an
    amplifier). */
juce::StringArray hintsForChains (const std::vector<juce::StringArray>& chains);

/** The hint words of a plug-in that declares these types, read through the core
    hierarchy, as the metadata reader makes them. */
juce::StringArray hintsForTypes (const juce::StringArray& typeUris);
} // namespace lv2Classes
} // namespace varnel
