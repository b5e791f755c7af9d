#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace varnel::render
{
/** "Calf Reverb crashed at 0:01.250 into the render": a crash where the render had reached
    that sample of the input. */
juce::String crashText (const juce::String& plugin, juce::int64 sample, double sampleRate);

/** The helper processes Korrin Varnel starts in this process to run what it hosts,
    watched from outside the plug-in: the VST3 boundary carries no status, and a helper
    that dies is how a hosted plug-in's crash shows here. Found among this process's
    children by their name, each watched through a pidfd, which does not reap it (the
    plug-in's own watcher does).
*/
class HelperWatch
{
public:
    HelperWatch() = default;
    ~HelperWatch();

    /** Adopts the helpers now running that are not yet watched; cheap once one is. */
    void look();

    /** True once a watched helper has ended. */
    bool anyEnded() const;

    /** Kills every helper among this process's children, watched or not. Any thread. */
    static void killAll();

private:
    std::vector<int> pids, pidFds;

    HelperWatch (const HelperWatch&) = delete;
    HelperWatch& operator= (const HelperWatch&) = delete;
};
} // namespace varnel::render
