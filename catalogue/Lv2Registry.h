#pragma once

#include "CheckedMutex.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>

namespace varnel
{
class Lv2FolderListings;
struct FoundLv2Bundle;
struct Lv2HelperRead;

/** What the installed LV2 metadata says about each plug-in, read without loading any.

    Reading all of it takes seconds, so the registry keeps what it read for the life of
    the process and reads a bundle again only when its Turtle files change. A registry
    given a cache file also keeps it there: its first read takes what the file holds and
    reads only the bundles that changed since, and a read that changed anything writes
    the file again.

    A registry given a helper reads the metadata in helper processes (`varnel-helper
    --lv2-catalogue`), never in its own: a folder whose files hang or crash the LV2
    library costs a helper, and is listed as unreadable until its Turtle files change.

    Threads: the message thread starts reads and asks; a reader thread of the
    registry's own does the reading. `readLock` is held by whoever reads (that thread,
    or a caller of `read`) and guards the bundle cache; `publishLock` is held only to
    swap or copy the published result, so starting, asking and stopping never wait for
    a read. The reader checks `stopping` between bundles and between plug-ins; the
    longest it then runs on is one plug-in's data files. */
class Lv2Registry
{
public:
    struct Plugin
    {
        juce::String name;
        juce::String maker;
        /** Hint words the categorisation knows, from the plug-in's classes. */
        juce::StringArray hints;
        /** False for instruments, generators and plug-ins without an audio input. */
        bool isEffect = false;
    };

    /** Plug-ins by URI. */
    using Plugins = std::map<juce::String, Plugin>;

    /** A bundle folder that could not be read, and why. */
    struct Unreadable
    {
        juce::String path, reason;
    };

    /** What the registry knows at the moment of asking. */
    struct Answer
    {
        std::shared_ptr<const Plugins> plugins;
        /** False until a first read has finished: the plug-ins may then be missing. */
        bool complete = false;
        /** The folders that could not be read, in search order. */
        std::vector<Unreadable> unreadable;
        /** Why the last read failed as a whole (what was known before stays); empty
            when it did not. */
        juce::String failure;
    };

    /** What the registry keeps of a bundle: what its metadata depends on, and what it
        said. */
    struct Bundle
    {
        std::string signature;
        std::map<juce::String, Plugin> plugins;
        /** Why the bundle could not be read; empty when it was. */
        juce::String unreadable;
    };

    struct Options
    {
        /** Where the reading is kept between processes; none keeps it for the object's life. */
        std::optional<juce::File> cacheFile;
        /** The varnel-helper that reads; none reads in this process. */
        std::optional<juce::File> helper;
        /** A helper that makes no progress for this long has hung on a folder. */
        int stallTimeoutMs = 10000;
    };

    /** A registry that keeps its reading for the life of the object only. */
    Lv2Registry();

    /** A registry that also keeps its reading in the file. */
    explicit Lv2Registry (const juce::File& cacheFile);

    explicit Lv2Registry (Options options);

    /** Stops a read under way; waits only for the plug-in being read. */
    ~Lv2Registry();

    /** The one registry of the process; it keeps its reading in the user's cache folder,
        and reads in the varnel-helper beside this binary (in a tool built without one,
        in its own process). */
    static Lv2Registry& shared();

    /** Where LV2 plug-ins are installed: LV2_PATH when it is set, else the usual
        folders (the user's, the local and the system's, Debian's multiarch one too). */
    static juce::FileSearchPath searchPath();

    /** Starts bringing the registry up to date on its own thread, unless a read is
        already under way. Never waits. */
    void startReading (const juce::FileSearchPath& locations);

    /** What the registry knows now, and a read started to bring it up to date for the
        next asking. Never waits. */
    Answer ask (const juce::FileSearchPath& locations);

    /** Brings the registry up to date on the calling thread and returns what it knows;
        waits for a read under way. For tools and tests, not the message thread. */
    std::shared_ptr<const Plugins> read (const juce::FileSearchPath& locations);

    /** True while the registry's own thread is reading. */
    bool isReading() const;

    /** Waits until the registry's own thread has finished, for at most the time given.
        True when no read is under way. */
    bool waitUntilRead (int timeoutMs) const;

    /** How many bundle readings the registry has made in all. */
    int getNumBundlesRead() const;

    /** Called on the reading thread after each plug-in is read, with the flag the
        reader looks at next; lets a test hold a read at a known point. Set it before a
        read starts. */
    using PluginReadHook = std::function<void (const std::atomic<bool>& stopping)>;
    void setPluginReadHook (PluginReadHook hook);

private:
    /** False when stopped before it finished; nothing is published then. */
    bool readAndPublish (const juce::FileSearchPath& locations);
    /** Under readLock: what the cache file holds, taken once a process. */
    void takeCacheOnce (const juce::FileSearchPath& locations);
    /** Under readLock: the bundles whose signatures differ from what is kept. */
    std::set<juce::String> changedAmong (const std::vector<FoundLv2Bundle>& found) const;
    /** Under readLock: keeps what was found, with the fresh readings of the bundles
        that changed; the plug-ins of all of them in search order. */
    std::shared_ptr<Plugins> takeIn (const std::vector<FoundLv2Bundle>& found,
                                     const std::set<juce::String>& changed,
                                     Lv2HelperRead fresh);
    /** Under readLock: what the changed bundles say, read here or in helpers; nothing
        when stopped. */
    std::optional<Lv2HelperRead> readChanged (const juce::FileSearchPath& locations,
                                              const std::vector<FoundLv2Bundle>& found,
                                              const std::set<juce::String>& changed);
    /** Under readLock: the unreadable bundles in search order. */
    std::vector<Unreadable> unreadableInOrder() const;
    /** Under readLock, then publishLock: what the read gives the next asking (what was
        published before when none is given). */
    void publish (std::shared_ptr<const Plugins> plugins, int bundlesRead, const juce::String& failure);

    CheckedMutex readLock;
    std::map<juce::String, Bundle> bundles;      // by bundle path, under readLock
    std::vector<juce::String> bundleOrder;       // search order, for plug-ins found twice
    std::unique_ptr<Lv2FolderListings> listings; // under readLock
    std::optional<juce::File> cacheFile;
    std::optional<juce::File> helper;
    int stallTimeoutMs = 10000;
    bool cacheTried = false; // under readLock, as the next two
    bool cacheIsCurrent = false;
    bool bundlesPublished = true;

    PluginReadHook pluginRead; // set before reads, read by them

    mutable CheckedMutex publishLock;
    mutable std::condition_variable_any readFinished;
    std::shared_ptr<const Plugins> current = std::make_shared<Plugins>();
    std::vector<Unreadable> currentUnreadable;
    juce::String currentFailure;
    bool hasRead = false;
    bool reading = false;
    int numBundlesRead = 0;
    std::thread reader;

    std::atomic<bool> stopping { false };

    JUCE_DECLARE_NON_COPYABLE (Lv2Registry)
};
} // namespace varnel
