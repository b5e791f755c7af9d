#pragma once

#include "CheckedMutex.h"

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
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

    /** The one cache of the process, shared by all its instances and windows. */
    static BundleCache& shared();

    /** The descriptions of the bundles that one search found, in their order.
        `search` names the search (its folders), so that searches of other folders
        keep what they found. */
    std::vector<std::shared_ptr<const BundleDescription>> describe (const juce::String& search,
                                                                    const juce::StringArray& bundlePaths);

    /** How many bundle readings the cache has made in all. */
    int getNumBundlesRead() const;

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
    int readMissing (Descriptions& descriptions, const juce::StringArray& bundlePaths) const;
    /** Under the lock: what this search found, replacing what it found before. */
    void store (const juce::String& search, Bundles found, int numRead);

    mutable CheckedMutex lock;
    std::map<juce::String, Bundles> searches; // under lock, as the next two
    std::vector<juce::String> recentSearches; // most recent last
    int numBundlesRead = 0;

    JUCE_DECLARE_NON_COPYABLE (BundleCache)
};
} // namespace varnel
