#pragma once

#include "CheckedMutex.h"
#include "FolderWatch.h"

#include <juce_core/juce_core.h>

#include <array>
#include <condition_variable>
#include <deque>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace varnel
{
/** What discovery learns from a VST3 bundle without loading it. */
struct BundleDescription
{
    /** The bundle's file name without its extension. */
    juce::String name;
    /** The first vendor the moduleinfo.json files name; empty when neither does. */
    juce::String maker;
    /** The sub categories of both files, each once. */
    juce::StringArray hints;
    /** False when neither file could be read: only the module itself can then say more. */
    bool hasModuleInfo = false;
};

/** Reads a bundle's two moduleinfo.json files: Resources first, then Contents. */
BundleDescription describeBundle (const juce::String& bundlePath);
/** The same, reading only the files (Resources, Contents) said to exist. */
BundleDescription describeBundle (const juce::String& bundlePath, const std::array<bool, 2>& mayExist);

/** What each VST3 bundle's files said, kept for the life of the process, so that a
    click of the chooser only stats the files a description came from.

    A bundle is read again when one of those files was written, replaced, added or
    removed since; a file written moments before its reading is read again next time
    too, since a second write within the file system's time granularity would leave
    its times as they were. Bundles that a search no longer finds are forgotten.

    Thread-safe; the lock is held only to look descriptions up and to store them, never
    while a file is read. Never used by the audio thread. */
class BundleCache
{
public:
    BundleCache() = default;
    ~BundleCache();

    /** The one cache of the process, shared by all its instances and windows. */
    static BundleCache& shared();

    /** The descriptions of the bundles that one search found, in their order.
        `search` names the search (its folders), so that searches of other folders
        keep what they found. */
    std::vector<std::shared_ptr<const BundleDescription>> describe (const juce::String& search,
                                                                    const juce::StringArray& bundlePaths);

    /** The bundles with the extension under the folders (as findBundles finds them)
        and their descriptions, in the bundles' order. */
    struct Found
    {
        juce::StringArray bundlePaths;
        std::vector<std::shared_ptr<const BundleDescription>> descriptions;
    };

    /** A search of the folders, described. Where the folders are watched, a search
        made again with nothing changed since answers what the last one found without
        looking at the disk, except for the files it cannot watch (a link to a file
        elsewhere), which it stats. Otherwise it searches and stats as describe does,
        and the cache's thread then watches what it searched, and searches once more
        under the watches, so that the next search can answer from them. */
    Found find (const juce::FileSearchPath& folders, const juce::String& extension);

    /** Waits until the cache's thread has nothing left to watch, for at most the time
        given; true when it is idle. For tests and tools. */
    bool waitUntilWatching (int timeoutMs);

    /** How many bundle readings the cache has made in all. */
    int getNumBundlesRead() const;

    /** How many searches find() answered from what it watched, without searching. */
    int getNumUnchangedAnswers() const;

    /** What a stat of one of the files says about its content's identity. */
    struct FileStamp
    {
        bool exists = false;
        uint32_t type = 0;
        int64_t size = 0, modifiedNs = 0, changedNs = 0;
        uint64_t inode = 0, device = 0;

        bool operator== (const FileStamp& other) const noexcept;
    };

    using Stamps = std::array<FileStamp, 2>;

private:
    struct Kept
    {
        Stamps stamps;
        /** False when a file was too new to trust its times: read again next time. */
        bool settled = false;
        std::shared_ptr<const BundleDescription> description;
    };

    using Bundles = std::unordered_map<juce::String, Kept>;
    using Descriptions = std::vector<std::shared_ptr<const BundleDescription>>;

    /** Under the lock: what this search kept for bundles whose files are as stamped. */
    Descriptions lookUp (const juce::String& search, const juce::StringArray& bundlePaths, const std::vector<Stamps>& stamps) const;
    /** Outside the lock: reads the bundles that have no description yet; how many. */
    int readMissing (Descriptions& descriptions, const juce::StringArray& bundlePaths, const std::vector<Stamps>& stamps) const;
    /** Under the lock: what this search found, replacing what it found before. */
    void store (const juce::String& search, Bundles found, int numRead);

    /** What find() found for a search, kept while nothing it watches changes. */
    struct Unchanged
    {
        Found found;
        /** The bundles with a file the watch cannot see, by index, as stamped. */
        std::vector<std::pair<int, Stamps>> unwatched;
    };

    struct Search
    {
        juce::FileSearchPath folders;
        juce::String extension;
        /** What the click's search went through, watched first. */
        std::vector<std::string> walked;
        juce::StringArray bundlePaths;
        juce::String key() const;
    };

    enum class Keeping
    {
        yes,
        notYet, // a watch was added, or something changed meanwhile: a search again may keep it
        never   // a file too new, or watching not possible
    };

    /** Under the watch lock: counts what changed since the last call; the count. */
    uint64_t takeChanges();
    /** Under the watch lock: the last answer, when nothing changed since. */
    std::optional<Found> answerUnchanged (const juce::String& key);
    /** Outside the locks: today's search and checks; with `walked`, the folders listed. */
    Found search (const Search& what, std::vector<std::string>* walked, std::vector<Stamps>& stamps, int64_t& nowNs);
    /** Under the watch lock: watches the folders a search went through (and where a
        missing search folder would appear); yes when every one was watched already. */
    Keeping watchFolders (const Search& what, const std::vector<std::string>& walked, const juce::StringArray& bundlePaths);
    /** Under the watch lock: watches what a search went through, and keeps its answer
        when the watches were all in place before it looked and every file had settled. */
    Keeping keepIfWatched (const Search& what, const std::vector<std::string>& walked, const Found& found,
                           const std::vector<Stamps>& stamps, int64_t nowNs, uint64_t generationSeen);
    /** On the cache's thread: watches a search, searching again until its answer is kept. */
    void watchSearch (const Search& what);
    void queueWatching (Search what);
    Descriptions describeStamped (const juce::String& search, const juce::StringArray& bundlePaths,
                                  const std::vector<Stamps>& stamps, int64_t nowNs);

    mutable CheckedMutex watchLock;
    std::unique_ptr<FolderWatch> watch; // under watchLock, as the next three
    std::map<juce::String, Unchanged> unchanged;
    uint64_t generation = 0; // counts the changes seen
    int numUnchangedAnswers = 0;

    CheckedMutex jobLock;
    std::condition_variable_any jobsChanged;
    std::deque<Search> jobs; // under jobLock, as the next two
    bool watching = false;
    bool stopping = false;
    std::thread worker;

    mutable CheckedMutex lock;
    std::map<juce::String, Bundles> searches; // under lock, as the next two
    std::vector<juce::String> recentSearches; // most recent last
    int numBundlesRead = 0;

    JUCE_DECLARE_NON_COPYABLE (BundleCache)
};
} // namespace varnel
