// The built Korrin Varnel as a DAW hosts it, and what the conformance cases share.
#pragma once

#include "HostedVarnel.h"
#include "processor/Modes.h"
#include "support/Hosting.h"
#include "support/ProcessMode.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cstdint>
#include <random>
#include <thread>

namespace varnel::test
{
// The host's parameter list: the seven own parameters, two banks of proxies, the marker.
inline constexpr int kOwnParameters = 7;
inline constexpr int kProxiesPerBank = 128;
inline constexpr int kMarkerIndex = kOwnParameters + 2 * kProxiesPerBank;
inline constexpr int kAllParameters = kMarkerIndex + 1;

inline constexpr int proxyIndex (int bank, int index)
{
    return kOwnParameters + bank * kProxiesPerBank + index;
}

/** The seed a case runs with: its own, unless VARNEL_CONFORMANCE_SEED gives another
    (to replay a failure seen elsewhere or to explore). */
std::uint32_t caseSeed (std::uint32_t own);

/** The line a failing case prints so that it can be replayed. */
std::string seedTrace (std::uint32_t seed);

/** What Korrin Varnel is told to host: a fixture plug-in by name (empty: none) in a mode. */
struct Hosting
{
    juce::String fixture;
    Mode mode = Mode::stereo;

    juce::String describe() const;
};

inline void PrintTo (const Hosting& hosting, std::ostream* os)
{
    *os << hosting.describe();
}

/** Korrin Varnel's own state block that sets up a hosting, as a project would hold it:
    the fixture with its default settings, or no plug-in. */
juce::MemoryBlock hostingBlock (const Hosting& hosting);

/** Korrin Varnel from its built VST3 bundle through the framework's VST3 host, prepared
    for playback at a rate and block size. Call it on the message thread.
*/
class ConformanceRig
{
public:
    ConformanceRig (double sampleRate, int blockSize);
    ~ConformanceRig();

    juce::AudioPluginInstance& plugin() noexcept { return varnel.plugin(); }
    juce::AudioProcessorParameter& parameter (int index) { return *plugin().getParameters()[index]; }

    const double sampleRate;
    const int blockSize;

    /** Hands over the hosting in a state block and runs the message loop until Korrin
        Varnel plays it; adds a failure and answers false when it does not in time. */
    bool host (const Hosting& hosting);
    void requestHosting (const Hosting& hosting);
    /** Hands over Korrin Varnel's own state block, as a project holds it. */
    void restoreVarnel (const juce::MemoryBlock& varnelState) { varnel.restoreState (varnelState); }
    bool isHosting (const Hosting& hosting);

    /** The whole state the host keeps for the plug-in, and its restore. */
    juce::MemoryBlock save();
    void restore (const juce::MemoryBlock& hostState);
    /** Korrin Varnel's own state block inside the host's one, as a document. */
    std::unique_ptr<juce::XmlElement> savedVarnel() { return varnel.savedState(); }

    /** Host-list indices of the proxies that the saved state names as mapped. */
    std::vector<int> mappedProxies();

    /** Processes in place in host blocks of the prepared size. */
    void process (juce::AudioBuffer<float>& buffer);

private:
    render::HostedVarnel varnel;
};

/** Counts what a plug-in must never put out. */
struct OutputCheck
{
    int nonFinite = 0;
    int subnormal = 0;
    float peak = 0.0f;

    void scan (const juce::AudioBuffer<float>& buffer);
    bool clean() const noexcept { return nonFinite == 0 && subnormal == 0; }
};

/** Uncorrelated noise on left and right whose last quarter decays through the
    denormal range to silence, where a careless filter starts a denormal storm. */
juce::AudioBuffer<float> testSignal (int numSamples, std::mt19937& random);

/** A thread standing for one of the host's own (audio, control) that runs its body in
    a loop until stopped. The message loop keeps running while it is joined, because
    calls into the host from other threads may wait for the message thread.
*/
class HostThread
{
public:
    explicit HostThread (std::function<void()> loopBody);
    ~HostThread();

    void stopAndJoin();
    int rounds() const noexcept { return done.load(); }

private:
    std::function<void()> body;
    std::atomic<bool> running { true }, finished { false };
    std::atomic<int> done { 0 };
    std::thread thread;
};

/** The process's resident memory in kB (VmRSS), 0 where it cannot be read. */
juce::int64 residentKb();
} // namespace varnel::test
