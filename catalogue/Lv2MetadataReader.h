#pragma once

#include "Lv2Registry.h"

#include <atomic>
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
} // namespace varnel
