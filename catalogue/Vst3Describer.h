#pragma once

#include "CheckedMutex.h"
#include "Vst3Descriptions.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <deque>
#include <memory>
#include <optional>
#include <set>
#include <thread>
#include <vector>

namespace varnel
{
/** What running a describing helper gave. */
struct HelperAnswer
{
    enum class Outcome
    {
        described,
        /** It crashed, hung (and was killed), wrote garbage or more than an answer may
            hold, or ended with a failure (a refused binary, no plug-in). */
        failed,
        /** No helper could be started (missing, not executable, no process to be had):
            nothing was learnt about the bundle. */
        notStarted
    };

    Outcome outcome = Outcome::notStarted;
    std::vector<DescribedClass> classes;
};

/** Runs `helper --describe <bundle>` and reads its answer, killing it once the timeout
    has passed. The bundle is never opened by the calling process. `runningPid`, when
    given, holds the helper's process ID while it runs, so that another thread can kill
    it. */
HelperAnswer describeInHelper (const juce::File& helper, const juce::String& bundlePath, int timeoutMs,
                               std::atomic<int>* runningPid = nullptr);

/** The varnel-helper beside the binary this code was loaded from (the plug-in's .so). */
juce::File helperBesideThisBinary();

/** What the VST3 bundles without moduleinfo.json say about themselves, learnt once per
    bundle by describing its module in a helper process, never in this one.

    A bundle is described again only when its binary's file times change; what was
    learnt is kept in a cache file, so that a later session starts no helper for it.
    Describing runs on a thread of the describer's own, one bundle at a time, and the
    chooser never waits for it: it lists what is known and asks again at its next click.

    Threads: any thread but the audio thread asks; the describer's thread runs the
    helpers and writes the file. `lock` guards what is known and the queue, and is never
    held while a helper runs or a file is read or written. */
class Vst3Describer
{
public:
    struct Options
    {
        /** The varnel-helper executable; where it is missing, nothing is described. */
        juce::File helper;
        /** Where what was learnt is kept between sessions; none keeps it in memory only. */
        std::optional<juce::File> cacheFile;
        /** A module's description that takes longer has hung. */
        int timeoutMs = 5000;
    };

    explicit Vst3Describer (Options options);

    /** Kills a helper that is running and waits for the thread. */
    ~Vst3Describer();

    /** The process's describer: the helper beside the plug-in, the user's cache folder. */
    static Vst3Describer& shared();

    struct Answer
    {
        /** Per bundle asked about: what describing it gave, or null while it is not known. */
        std::vector<std::shared_ptr<const DescribedBundle>> bundles;
        /** True while some of them wait to be described. */
        bool pending = false;
    };

    /** What is known of the bundles as their binaries are now. Those not known are
        queued for the describer's thread. Never waits for a helper. */
    Answer ask (const juce::StringArray& bundlePaths);

    /** Waits until nothing is queued or being described, for at most the time given.
        True when the describer is idle. For tests and tools. */
    bool waitUntilIdle (int timeoutMs) const;

    /** How many helpers the describer has started in all. */
    int getNumHelpersStarted() const;

    /** The binary the framework's VST3 format opens for a bundle. */
    static juce::File binaryOf (const juce::String& bundlePath);

    /** A binary's file times and identity as the describer compares them. */
    struct Stamp
    {
        /** Empty when the binary does not exist. */
        std::string signature;
        /** Written long enough ago for its times to be trusted. */
        bool settled = false;
    };

    static Stamp stampOf (const juce::File& binary);

private:
    void loadCacheOnce();
    void startThreadIfNeeded();
    void describeQueued();

    const Options options;

    mutable CheckedMutex lock;
    mutable std::condition_variable_any idle;
    std::map<juce::String, std::shared_ptr<const DescribedBundle>> known; // under lock, as the next five
    std::deque<std::pair<juce::String, std::string>> queue;               // bundle path, its binary's signature
    std::set<juce::String> queued;
    bool cacheTried = false;
    bool describing = false;
    int numHelpersStarted = 0;

    std::atomic<bool> stopping { false };
    std::atomic<int> runningPid { -1 };
    std::thread thread;

    JUCE_DECLARE_NON_COPYABLE (Vst3Describer)
};
} // namespace varnel
