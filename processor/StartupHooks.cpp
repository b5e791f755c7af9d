/*
 * Gathers the environment settings into one value, keeping a number that is unset apart from one
 * set to 0.
 */
#include "StartupHooks.h"

#include <cstdlib>

namespace varnel
{
namespace
{
std::optional<int> numberIn (const char* variable)
{
    // Set but not a number reads as 0, as the tools have always passed them.
    if (const auto* value = std::getenv (variable))
        return std::atoi (value);

    return std::nullopt;
}
} // namespace

StartupHooks StartupHooks::fromEnvironment()
{
    StartupHooks hooks;
    hooks.hostedIdentifier = juce::SystemStats::getEnvironmentVariable ("VARNEL_BENCH_HOSTED", {});
    // Only the exact, lower-case "dual" picks dual mono; unset or any other text gives stereo.
    hooks.hostedMode = juce::SystemStats::getEnvironmentVariable ("VARNEL_BENCH_MODE", {}) == "dual" ? Mode::dualMono : Mode::stereo;
    hooks.ms = numberIn ("VARNEL_BENCH_MS");
    hooks.listen = numberIn ("VARNEL_BENCH_LISTEN");
    hooks.catalogueDumpPath = juce::SystemStats::getEnvironmentVariable ("VARNEL_BENCH_MENU", {});

    const auto* snap = std::getenv ("KORRIN_SNAP_SHORTCUTS");
    // Set but empty counts as off, while any text turns it on, even "0".
    hooks.showShortcuts = snap != nullptr && *snap != 0;
    return hooks;
}
} // namespace varnel
