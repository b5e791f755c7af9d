#pragma once

#include "Modes.h"

#include <juce_core/juce_core.h>

#include <optional>

namespace varnel
{
/** What the benchmarks and the picture tools ask of a new plug-in through the
    environment, read once where the plug-in is created and handed on. Empty, as
    everything else that creates a processor has it, nothing is asked.
*/
struct StartupHooks
{
    /** "VARNEL_BENCH_HOSTED": the plug-in to load at start, in Dual mono when
        "VARNEL_BENCH_MODE" is "dual". An existing path ending ".vst3" is a VST3
        bundle; anything else is an identifier of the identifier-based format (an
        LV2 URI). */
    juce::String hostedPlugin;
    Mode hostedMode = Mode::stereo;

    /** "VARNEL_BENCH_HOSTED_STATE": a file holding the hosted plug-in's own state (as
        varnel-render --state-out writes it), given to each instance as it loads. */
    juce::MemoryBlock hostedState;

    /** The VST3 bundle hostedPlugin names, if it names one. */
    std::optional<juce::File> hostedVst3Bundle() const;

    /** "VARNEL_BENCH_MS" and "VARNEL_BENCH_LISTEN": values the window sets as it opens. */
    std::optional<int> ms, listen;

    /** "VARNEL_BENCH_MENU": where the window writes the catalogue dump as it opens. */
    juce::String catalogueDumpPath;

    /** "VARNEL_BENCH_PROCESS": "own" or "in" sets where a new plug-in runs what it hosts
        until a saved setup says otherwise, so that the tools can run either way. */
    std::optional<bool> ownProcess;

    /** "KORRIN_SNAP_SHORTCUTS" not empty: the window opens with the shortcuts panel. */
    bool showShortcuts = false;

    static StartupHooks fromEnvironment();
};
} // namespace varnel
