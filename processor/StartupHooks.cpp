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

std::optional<juce::File> StartupHooks::hostedVst3Bundle() const
{
    if (hostedPlugin.isEmpty())
        return std::nullopt;

    // Relative to where the tool runs, as a shell reads it; a URI names no file there.
    const auto path = juce::File::getCurrentWorkingDirectory().getChildFile (hostedPlugin);

    if (path.hasFileExtension (".vst3") && path.exists())
        return path;

    return std::nullopt;
}

StartupHooks StartupHooks::fromEnvironment()
{
    StartupHooks hooks;
    hooks.hostedPlugin = juce::SystemStats::getEnvironmentVariable ("VARNEL_BENCH_HOSTED", {});
    hooks.hostedMode = juce::SystemStats::getEnvironmentVariable ("VARNEL_BENCH_MODE", {}) == "dual" ? Mode::dualMono : Mode::stereo;
    // A state no plug-in plausibly has is not read; nor is a file that is not regular.
    if (const auto path = juce::SystemStats::getEnvironmentVariable ("VARNEL_BENCH_HOSTED_STATE", {}); path.isNotEmpty())
        if (const auto state = juce::File::getCurrentWorkingDirectory().getChildFile (path); state.existsAsFile() && state.getSize() <= (64 << 20))
            state.loadFileAsData (hooks.hostedState);

    hooks.ms = numberIn ("VARNEL_BENCH_MS");
    hooks.listen = numberIn ("VARNEL_BENCH_LISTEN");
    hooks.catalogueDumpPath = juce::SystemStats::getEnvironmentVariable ("VARNEL_BENCH_MENU", {});

    const auto process = juce::SystemStats::getEnvironmentVariable ("VARNEL_BENCH_PROCESS", {});

    if (process == "own" || process == "in")
        hooks.ownProcess = process == "own";

    const auto* snap = std::getenv ("KORRIN_SNAP_SHORTCUTS");
    hooks.showShortcuts = snap != nullptr && *snap != 0;
    return hooks;
}
} // namespace varnel
