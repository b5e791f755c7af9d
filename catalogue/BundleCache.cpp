#include "BundleCache.h"

#include "BundleReader.h"
#include "FileTimes.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <string>

#include <sys/stat.h>

namespace varnel
{
namespace
{
constexpr std::array<const char*, 2> kModuleInfoPaths { "/Contents/Resources/moduleinfo.json", "/Contents/moduleinfo.json" };

/** Far more than one process meets; the searches least recently made go first. */
constexpr size_t kMaxSearches = 8;

BundleCache::FileStamp stampOf (const std::string& path)
{
    struct stat info = {};

    // Followed through links, as the reading follows them.
    if (stat (path.c_str(), &info) != 0)
        return {};

    using namespace fileTimes;
    return { true, (uint32_t) (info.st_mode & S_IFMT), (int64_t) info.st_size, nanosecondsOf (modified (info)),
             nanosecondsOf (changed (info)), (uint64_t) info.st_ino, (uint64_t) info.st_dev };
}

BundleCache::Stamps stampsOf (const juce::String& bundlePath)
{
    const auto bundle = bundlePath.toStdString();
    return { stampOf (bundle + kModuleInfoPaths[0]), stampOf (bundle + kModuleInfoPaths[1]) };
}

std::vector<BundleCache::Stamps> stampsOfAll (const juce::StringArray& bundlePaths)
{
    std::vector<BundleCache::Stamps> stamps;
    stamps.reserve ((size_t) bundlePaths.size());

    for (const auto& path : bundlePaths)
        stamps.push_back (stampsOf (path));

    return stamps;
}

// A file modified within settleNs of the stamping, or dated in the future, may change again
// without a visible difference in its stamp. One such file makes the whole bundle unsettled, while
// a missing file doesn't.
bool isSettled (const BundleCache::Stamps& stamps, int64_t nowNs) noexcept
{
    return std::all_of (stamps.begin(), stamps.end(), [&] (const auto& stamp)
                        { return ! stamp.exists || stamp.modifiedNs < nowNs - fileTimes::settleNs; });
}
} // namespace

BundleDescription describeBundle (const juce::String& bundlePath)
{
    return describeBundle (bundlePath, { true, true });
}

BundleDescription describeBundle (const juce::String& bundlePath, const std::array<bool, 2>& mayExist)
{
    BundleDescription d;
    d.name = juce::File (bundlePath).getFileNameWithoutExtension();

    // Both files give sub categories; the first one naming a vendor names the maker.
    for (size_t f = 0; f < kModuleInfoPaths.size(); ++f)
    {
        if (! mayExist[f])
            continue;

        const auto text = readRegularFile (juce::File (bundlePath + kModuleInfoPaths[f]), kMaxModuleInfoBytes);
        const auto info = text ? parseModuleInfo (*text) : std::nullopt;

        if (! info)
            continue;

        d.hasModuleInfo = true;

        if (d.maker.isEmpty())
            d.maker = info->vendor;

        for (const auto& sub : info->subCategories)
            d.hints.addIfNotAlreadyThere (sub);
    }

    return d;
}

bool BundleCache::FileStamp::operator== (const FileStamp& other) const noexcept
{
    return exists == other.exists && type == other.type && size == other.size && modifiedNs == other.modifiedNs && changedNs == other.changedNs && inode == other.inode && device == other.device;
}

BundleCache& BundleCache::shared()
{
    static BundleCache cache;
    return cache;
}

std::vector<std::shared_ptr<const BundleDescription>> BundleCache::describe (const juce::String& search,
                                                                             const juce::StringArray& bundlePaths)
{
    VARNEL_CHECK_NOT_AUDIO_THREAD();

    // Stamped before anything is read, so that a write during the reading shows next time.
    const auto nowNs = fileTimes::nowNs();
    return describeStamped (search, bundlePaths, stampsOfAll (bundlePaths), nowNs);
}

BundleCache::Descriptions BundleCache::describeStamped (const juce::String& search, const juce::StringArray& bundlePaths,
                                                        const std::vector<Stamps>& stamps, int64_t nowNs)
{
    auto descriptions = [&]
    {
        const std::lock_guard<CheckedMutex> guard (lock);
        return lookUp (search, bundlePaths, stamps);
    }();

    const auto numRead = readMissing (descriptions, bundlePaths, stamps);

    // What this search found replaces what it found before, so removed bundles go.
    Bundles found;
    found.reserve (descriptions.size());

    for (size_t i = 0; i < descriptions.size(); ++i)
        found[bundlePaths[(int) i]] = { stamps[i], isSettled (stamps[i], nowNs), descriptions[i] };

    const std::lock_guard<CheckedMutex> guard (lock);
    store (search, std::move (found), numRead);
    return descriptions;
}

juce::String BundleCache::Search::key() const
{
    return folders.toString() + "\n" + extension;
}

BundleCache::~BundleCache()
{
    {
        const std::lock_guard<CheckedMutex> guard (jobLock);
        stopping = true;
    }

    jobsChanged.notify_all();

    if (worker.joinable())
        worker.join();
}

BundleCache::Found BundleCache::find (const juce::FileSearchPath& folders, const juce::String& extension)
{
    VARNEL_CHECK_NOT_AUDIO_THREAD();
    Search what { folders, extension, {}, {} };

    {
        const std::lock_guard<CheckedMutex> guard (watchLock);

        if (auto answer = answerUnchanged (what.key()))
            return std::move (*answer);
    }

    // Today's checks; watching what they went through is left to the cache's thread,
    // so that a first click does not wait for it. A file too new to trust is read
    // again at the next click whatever a watch says: nothing to watch for yet.
    std::vector<Stamps> stamps;
    int64_t nowNs = 0;
    auto found = search (what, &what.walked, stamps, nowNs);
    what.bundlePaths = found.bundlePaths;

    if (std::all_of (stamps.begin(), stamps.end(), [&] (const Stamps& s)
                     { return isSettled (s, nowNs); }))
        queueWatching (std::move (what));

    return found;
}

BundleCache::Found BundleCache::search (const Search& what, std::vector<std::string>* walked, std::vector<Stamps>& stamps, int64_t& nowNs)
{
    Found found;
    found.bundlePaths = findBundles (what.folders, what.extension, walked);
    // Stamped before anything is read, so that a write during the reading shows next time.
    nowNs = fileTimes::nowNs();
    stamps = stampsOfAll (found.bundlePaths);
    found.descriptions = describeStamped (what.folders.toString(), found.bundlePaths, stamps, nowNs);
    return found;
}

void BundleCache::watchSearch (const Search& what)
{
    // No thread check here: the process may be ending, its message manager going.
    // What the click went through is watched first; a search that then finds nothing
    // new to watch looked while every watch was in place, and its answer is kept.
    {
        const std::lock_guard<CheckedMutex> guard (watchLock);

        if (watchFolders (what, what.walked, what.bundlePaths) == Keeping::never)
            return;
    }

    for (int round = 0; round < 3; ++round)
    {
        const auto generationSeen = [&]
        {
            const std::lock_guard<CheckedMutex> taking (watchLock);
            return takeChanges();
        }();

        std::vector<std::string> walked;
        std::vector<Stamps> stamps;
        int64_t nowNs = 0;
        const auto found = search (what, &walked, stamps, nowNs);

        const std::lock_guard<CheckedMutex> guard (watchLock);

        if (keepIfWatched (what, walked, found, stamps, nowNs, generationSeen) != Keeping::notYet)
            return;
    }
}

void BundleCache::queueWatching (Search what)
{
    const std::lock_guard<CheckedMutex> queueing (jobLock);

    if (stopping || std::any_of (jobs.begin(), jobs.end(), [&] (const Search& queued)
                                 { return queued.key() == what.key(); }))
        return;

    jobs.push_back (std::move (what));
    jobsChanged.notify_all();

    if (worker.joinable())
        return;

    worker = std::thread ([this]
                          {
                              std::unique_lock<CheckedMutex> guard (jobLock);

                              for (;;)
                              {
                                  jobsChanged.wait (guard, [this]
                                                    { return stopping || ! jobs.empty(); });

                                  if (stopping)
                                      return;

                                  const auto next = jobs.front();
                                  jobs.pop_front();
                                  watching = true;
                                  guard.unlock();
                                  watchSearch (next);
                                  guard.lock();
                                  watching = false;
                                  jobsChanged.notify_all();
                              } });
}

bool BundleCache::waitUntilWatching (int timeoutMs)
{
    std::unique_lock<CheckedMutex> guard (jobLock);
    return jobsChanged.wait_for (guard, std::chrono::milliseconds (timeoutMs), [this]
                                 { return jobs.empty() && ! watching; });
}

uint64_t BundleCache::takeChanges()
{
    VARNEL_CHECK_LOCK_HELD (watchLock);

    if (watch == nullptr)
        watch = std::make_unique<FolderWatch>();

    if (watch->takeChanges())
    {
        ++generation;
        unchanged.clear();
    }

    return generation;
}

std::optional<BundleCache::Found> BundleCache::answerUnchanged (const juce::String& key)
{
    VARNEL_CHECK_LOCK_HELD (watchLock);
    takeChanges();
    const auto kept = unchanged.find (key);

    if (kept == unchanged.end())
        return std::nullopt;

    // Files the watch cannot see are stamped as describe() stamps every file.
    for (const auto& [index, stamps] : kept->second.unwatched)
    {
        if (! (stampsOf (kept->second.found.bundlePaths[index]) == stamps))
        {
            unchanged.erase (kept);
            return std::nullopt;
        }
    }

    ++numUnchangedAnswers;
    return kept->second.found;
}

BundleCache::Keeping BundleCache::watchFolders (const Search& what, const std::vector<std::string>& walked, const juce::StringArray& bundlePaths)
{
    VARNEL_CHECK_LOCK_HELD (watchLock);

    if (watch == nullptr)
        watch = std::make_unique<FolderWatch>();

    auto result = watch->isAvailable() ? Keeping::yes : Keeping::never;
    const auto watchFolder = [&] (const std::string& folder)
    {
        const auto watched = watch->watch (folder);

        if (watched == FolderWatch::Result::failed)
            result = Keeping::never;
        else if (watched == FolderWatch::Result::added && result == Keeping::yes)
            result = Keeping::notYet;

        return watched;
    };

    for (const auto& folder : walked)
        watchFolder (folder);

    // A search folder not there yet: its nearest parent sees it made.
    for (int i = 0; i < what.folders.getNumPaths(); ++i)
        for (auto folder = what.folders[i]; watchFolder (folder.getFullPathName().toStdString()) == FolderWatch::Result::missing && ! folder.isRoot();)
            folder = folder.getParentDirectory();

    for (const auto& path : bundlePaths)
    {
        const auto bundle = path.toStdString();
        watchFolder (bundle);

        for (const auto* folder : { "/Contents", "/Contents/Resources" })
            watchFolder (bundle + folder);
    }

    return result;
}

BundleCache::Keeping BundleCache::keepIfWatched (const Search& what, const std::vector<std::string>& walked, const Found& found,
                                                 const std::vector<Stamps>& stamps, int64_t nowNs, uint64_t generationSeen)
{
    VARNEL_CHECK_LOCK_HELD (watchLock);
    const auto key = what.key();
    auto result = watchFolders (what, walked, found.bundlePaths);

    // Something changed after this search started: it may not have seen it.
    if (result == Keeping::yes && generation != generationSeen)
        result = Keeping::notYet;

    Unchanged answer { found, {} };

    for (int i = 0; i < found.bundlePaths.size(); ++i)
    {
        const auto bundle = found.bundlePaths[i].toStdString();

        if (! isSettled (stamps[(size_t) i], nowNs))
            result = Keeping::never;

        // A file that links elsewhere changes where no watch sees it.
        for (const auto* path : kModuleInfoPaths)
        {
            struct stat info = {};

            if (lstat ((bundle + path).c_str(), &info) == 0 && S_ISLNK (info.st_mode))
            {
                answer.unwatched.emplace_back (i, stamps[(size_t) i]);
                break;
            }
        }
    }

    if (result == Keeping::yes)
        unchanged[key] = std::move (answer);
    else
        unchanged.erase (key);

    return result;
}

BundleCache::Descriptions BundleCache::lookUp (const juce::String& search, const juce::StringArray& bundlePaths, const std::vector<Stamps>& stamps) const
{
    VARNEL_CHECK_LOCK_HELD (lock);
    Descriptions descriptions ((size_t) bundlePaths.size());
    const auto known = searches.find (search);

    if (known == searches.end())
        return descriptions;

    for (size_t i = 0; i < descriptions.size(); ++i)
    {
        const auto kept = known->second.find (bundlePaths[(int) i]);

        if (kept != known->second.end() && kept->second.settled && kept->second.stamps == stamps[i])
            descriptions[i] = kept->second.description;
    }

    return descriptions;
}

int BundleCache::readMissing (Descriptions& descriptions, const juce::StringArray& bundlePaths, const std::vector<Stamps>& stamps) const
{
    // Other instances' clicks look up and store meanwhile.
    VARNEL_CHECK_LOCK_NOT_HELD (lock);
    auto numRead = 0;

    for (size_t i = 0; i < descriptions.size(); ++i)
    {
        if (descriptions[i] == nullptr)
        {
            // A file stamped missing is not opened: were it made since, its stamp shows it next time.
            const std::array<bool, 2> mayExist { stamps[i][0].exists, stamps[i][1].exists };
            descriptions[i] = std::make_shared<const BundleDescription> (describeBundle (bundlePaths[(int) i], mayExist));
            ++numRead;
        }
    }

    return numRead;
}

void BundleCache::store (const juce::String& search, Bundles found, int numRead)
{
    VARNEL_CHECK_LOCK_HELD (lock);
    searches[search] = std::move (found);
    numBundlesRead += numRead;

    recentSearches.erase (std::remove (recentSearches.begin(), recentSearches.end(), search), recentSearches.end());
    recentSearches.push_back (search);

    if (recentSearches.size() > kMaxSearches)
    {
        searches.erase (recentSearches.front());
        recentSearches.erase (recentSearches.begin());
    }
}

int BundleCache::getNumBundlesRead() const
{
    const std::lock_guard<CheckedMutex> guard (lock);
    return numBundlesRead;
}

int BundleCache::getNumUnchangedAnswers() const
{
    const std::lock_guard<CheckedMutex> guard (watchLock);
    return numUnchangedAnswers;
}
} // namespace varnel
