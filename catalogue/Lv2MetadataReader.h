#pragma once

#include "Lv2Registry.h"

#include <atomic>
#include <functional>
#include <map>
#include <optional>
#include <set>

namespace varnel
{
/** Plug-ins by bundle path, then by URI. */
using Lv2BundlePlugins = std::map<juce::String, std::map<juce::String, Lv2Registry::Plugin>>;

/** What the LV2 metadata of the given bundles says, read through a lilv world of its
    own over the locations; nothing when asked to stop. Each plug-in's data files are
    parsed when it is described, and `stopping` is checked between plug-ins, after the
    hook (when there is one) is called. */
std::optional<Lv2BundlePlugins> readLv2Bundles (const juce::FileSearchPath& locations,
                                                const std::set<juce::String>& bundlePaths,
                                                const std::atomic<bool>& stopping,
                                                const Lv2Registry::PluginReadHook& afterEachPlugin = {});

/** What a read bundle by bundle tells as it goes, by the bundle's index in the order
    given, so that a reader in another process can name the bundle it was at when it
    failed. */
struct Lv2ReadProgress
{
    /** Before the bundle's manifest is read. */
    std::function<void (size_t bundle)> loading;
    /** Before a plug-in of the bundle is described, which reads its data files. */
    std::function<void (size_t bundle)> describing;
    /** A Turtle file the bundle names is not a regular file: the bundle is left out. */
    std::function<void (size_t bundle)> refused;
};

/** As readLv2Bundles, with the bundles read one by one in the order given (all of them,
    since a plug-in's data may lie in another bundle) and the plug-ins of the wanted ones
    described. A manifest or data file that is not a regular file (a pipe, a device) or
    is larger than a Turtle file can be is refused before it is opened. */
Lv2BundlePlugins readLv2BundlesInOrder (const std::vector<juce::String>& bundles, const std::set<juce::String>& wanted, const Lv2ReadProgress& progress);
} // namespace varnel
