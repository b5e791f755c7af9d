#include "BundleCache.h"

#include "BundleReader.h"
#include "FileTimes.h"

#include <algorithm>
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

bool isSettled (const BundleCache::Stamps& stamps, int64_t nowNs) noexcept
{
    return std::all_of (stamps.begin(), stamps.end(), [&] (const auto& stamp)
                        { return ! stamp.exists || stamp.modifiedNs < nowNs - fileTimes::settleNs; });
}
} // namespace

BundleDescription describeBundle (const juce::String& bundlePath)
{
    BundleDescription d;
    d.name = juce::File (bundlePath).getFileNameWithoutExtension();

    // Both files give sub categories; the first one naming a vendor names the maker.
    for (const auto* path : kModuleInfoPaths)
    {
        const auto text = readRegularFile (juce::File (bundlePath + path), kMaxModuleInfoBytes);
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
    std::vector<Stamps> stamps;
    stamps.reserve ((size_t) bundlePaths.size());

    for (const auto& path : bundlePaths)
        stamps.push_back (stampsOf (path));

    auto descriptions = [&]
    {
        const std::lock_guard<CheckedMutex> guard (lock);
        return lookUp (search, bundlePaths, stamps);
    }();

    const auto numRead = readMissing (descriptions, bundlePaths);

    // What this search found replaces what it found before, so removed bundles go.
    Bundles found;
    found.reserve (descriptions.size());

    for (size_t i = 0; i < descriptions.size(); ++i)
        found[bundlePaths[(int) i]] = { stamps[i], isSettled (stamps[i], nowNs), descriptions[i] };

    const std::lock_guard<CheckedMutex> guard (lock);
    store (search, std::move (found), numRead);
    return descriptions;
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

int BundleCache::readMissing (Descriptions& descriptions, const juce::StringArray& bundlePaths) const
{
    // Other instances' clicks look up and store meanwhile.
    VARNEL_CHECK_LOCK_NOT_HELD (lock);
    auto numRead = 0;

    for (size_t i = 0; i < descriptions.size(); ++i)
    {
        if (descriptions[i] == nullptr)
        {
            descriptions[i] = std::make_shared<const BundleDescription> (describeBundle (bundlePaths[(int) i]));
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
} // namespace varnel
