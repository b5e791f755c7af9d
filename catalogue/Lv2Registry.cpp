/*
 * Finds the installed LV2 bundles, reads those whose signature changed, and publishes the result
 * as one shared map. A read goes through readAndPublish under readLock: the cache file is taken
 * once, the folders are scanned, the changed bundles are read here or in a helper, and takeIn
 * merges them with what was kept. publish then swaps the result in under publishLock, which is all
 * that asking needs. A read that is stopped publishes nothing, and one that fails keeps the
 * earlier plug-ins and tells why.
 */
#include "Lv2Registry.h"

#include "Lv2BundleScan.h"
#include "Lv2Classes.h"
#include "Lv2HelperRead.h"
#include "Lv2MetadataCache.h"
#include "Lv2MetadataReader.h"
#include "Vst3Describer.h"

#include <algorithm>
#include <chrono>
#include <set>
#include <utility>

namespace varnel
{
namespace
{
/** The plug-ins of the bundles in search order: a plug-in found in two bundles is the
    first one's, as hosts resolve it. */
std::shared_ptr<Lv2Registry::Plugins> pluginsInOrder (const std::vector<juce::String>& order, std::map<juce::String, Lv2Registry::Bundle>& bundles)
{
    // emplace leaves an existing entry alone, which makes the first bundle win: with the order A,
    // B and the same URI in both, A's plug-in stays.
    auto plugins = std::make_shared<Lv2Registry::Plugins>();

    for (const auto& path : order)
        for (const auto& [uri, plugin] : bundles[path].plugins)
            plugins->emplace (uri, plugin);

    return plugins;
}
} // namespace

// The reader thread uses the class tables; made first, they are destroyed after the
// registry, whose destructor stops that thread at exit.
Lv2Registry::Lv2Registry()
    : listings (std::make_unique<Lv2FolderListings>())
{
    lv2Classes::prepare();
}

Lv2Registry::Lv2Registry (const juce::File& cacheFileIn)
    : Lv2Registry()
{
    // Set in the body because a constructor that delegates cannot initialise members itself.
    cacheFile = cacheFileIn;
}

Lv2Registry::Lv2Registry (Options options)
    : Lv2Registry()
{
    cacheFile = std::move (options.cacheFile);
    helper = std::move (options.helper);
    stallTimeoutMs = options.stallTimeoutMs;
}

// Defined here, where Lv2FolderListings is a complete type; the header only declares it, and the
// unique_ptr needs the whole class to delete it.
Lv2Registry::~Lv2Registry()
{
    // Set before the join, so that a read under way gives up early rather than running to its end.
    stopping = true;

    if (reader.joinable())
        reader.join();
}

Lv2Registry& Lv2Registry::shared()
{
    // Built on the first call, and only once even if threads race to it. The helper is set only
    // when the file exists; otherwise the option stays empty and readChanged reads in this
    // process.
    static Lv2Registry registry ([]
                                 {
                                     Options options;
                                     options.cacheFile = lv2MetadataCache::location();

                                     if (const auto beside = helperBesideThisBinary(); beside.existsAsFile())
                                         options.helper = beside;

                                     return options; }());
    return registry;
}

juce::FileSearchPath Lv2Registry::searchPath()
{
    juce::FileSearchPath path;
    const auto variable = juce::SystemStats::getEnvironmentVariable ("LV2_PATH", {});

    // Once the variable holds anything, the usual folders are not added, even if no piece of it is
    // usable.
    if (variable.isNotEmpty())
    {
        // Added one by one: a folder name may hold the search path's own separators.
        for (const auto& piece : juce::StringArray::fromTokens (variable, ":", ""))
        {
            const auto trimmed = piece.trim();

            // Empty and relative pieces are dropped: "/a::lib:~/b" gives /a and ~/b.
            if (trimmed == "~" || trimmed.startsWith ("~/") || juce::File::isAbsolutePath (trimmed))
                path.add (juce::File (trimmed));
        }

        return path;
    }

#if JUCE_MAC || JUCE_IOS
    for (const auto* folder : { "~/.lv2", "~/Library/Audio/Plug-Ins/LV2", "/usr/local/lib/lv2", "/usr/lib/lv2", "/Library/Audio/Plug-Ins/LV2" })
#elif defined(__x86_64__)
    for (const auto* folder : { "~/.lv2", "/usr/local/lib/lv2", "/usr/lib/lv2", "/usr/lib/x86_64-linux-gnu/lv2" })
#elif defined(__aarch64__)
    for (const auto* folder : { "~/.lv2", "/usr/local/lib/lv2", "/usr/lib/lv2", "/usr/lib/aarch64-linux-gnu/lv2" })
#else
    for (const auto* folder : { "~/.lv2", "/usr/local/lib/lv2", "/usr/lib/lv2" })
#endif
        path.add (juce::File (folder));

    return path;
}

void Lv2Registry::startReading (const juce::FileSearchPath& locations)
{
    VARNEL_CHECK_MESSAGE_THREAD();
    // Held to the end, so the new thread cannot clear the flag before this method returns. The
    // join below cannot deadlock on it: the old thread clears the flag under this same lock, so
    // once the flag reads false here, that thread has let go.
    const std::lock_guard<CheckedMutex> guard (publishLock);

    if (reading || stopping)
        return;

    // A finished thread ends right after it clears the flag, so this join is short.
    if (reader.joinable())
        reader.join();

    // Without a thread the next asking still finds what was read before.
    try
    {
        // Set before the thread exists, so nobody who asks or waits can see a started read as
        // finished.
        reading = true;
        // The locations are captured by copy, as the caller's object may be gone while the thread
        // still runs.
        reader = std::thread ([this, locations]
                              {
                                  // Nothing may end the host's process from here: a read
                                  // that fails leaves what was known before.
                                  try
                                  {
                                      readAndPublish (locations);
                                  }
                                  catch (...)
                                  {
                                  }

                                  // The flag changes under the lock that waitUntilRead tests it
                                  // under; otherwise a waiter could miss the notification between
                                  // its test and its sleep.
                                  const std::lock_guard<CheckedMutex> finished (publishLock);
                                  reading = false;
                                  readFinished.notify_all(); });
    }
    catch (...)
    {
        // std::thread throws when the system gives no thread. The flag must go back, or later
        // calls would return early for good.
        reading = false;
    }
}

Lv2Registry::Answer Lv2Registry::ask (const juce::FileSearchPath& locations)
{
    VARNEL_CHECK_MESSAGE_THREAD();
    // Takes and releases publishLock itself, so it has to come before the lock below. The answer
    // usually holds the result of an earlier read.
    startReading (locations);

    const std::lock_guard<CheckedMutex> guard (publishLock);
    // The map is shared, not copied. A later read swaps in a new map, so the one handed out here
    // does not change.
    return { current, hasRead, currentUnreadable, currentFailure };
}

bool Lv2Registry::isReading() const
{
    const std::lock_guard<CheckedMutex> guard (publishLock);
    return reading;
}

bool Lv2Registry::waitUntilRead (int timeoutMs) const
{
    std::unique_lock<CheckedMutex> guard (publishLock);
    // The lock is released while waiting. On a timeout the result is the predicate's, so false
    // means still reading. A read made by a caller of read() does not count here.
    return readFinished.wait_for (guard, std::chrono::milliseconds (timeoutMs), [this]
                                  { return ! reading; });
}

int Lv2Registry::getNumBundlesRead() const
{
    const std::lock_guard<CheckedMutex> guard (publishLock);
    return numBundlesRead;
}

void Lv2Registry::setPluginReadHook (PluginReadHook hook)
{
    // readLock is held for a whole read, so this waits for one under way and the hook never
    // changes in the middle of it.
    const std::lock_guard<CheckedMutex> exclusive (readLock);
    pluginRead = std::move (hook);
}

std::shared_ptr<const Lv2Registry::Plugins> Lv2Registry::read (const juce::FileSearchPath& locations)
{
    // A first read takes seconds.
    VARNEL_CHECK_NOT_MESSAGE_THREAD();
    readAndPublish (locations);

    // The lock was free for a moment, so this may already be the result of a later read; after a
    // stopped read it is the earlier one.
    const std::lock_guard<CheckedMutex> guard (publishLock);
    return current;
}

void Lv2Registry::takeCacheOnce (const juce::FileSearchPath& locations)
{
    VARNEL_CHECK_LOCK_HELD (readLock);

    // Once a process, before anything is known: a later read knows more than the file.
    if (! cacheFile || std::exchange (cacheTried, true))
        return;

    // When the file gives nothing, the kept bundles stay empty, every bundle found counts as
    // changed, and the file is not tried again.
    if (auto kept = lv2MetadataCache::load (*cacheFile, locations))
    {
        bundles = std::move (kept->bundles);
        bundleOrder = std::move (kept->order);
        cacheIsCurrent = true;
        // The bundles now hold plug-ins that the published map lacks. Without this mark, a first
        // read that finds nothing changed would return early and publish none of them.
        bundlesPublished = false;
    }
}

bool Lv2Registry::readAndPublish (const juce::FileSearchPath& locations)
{
    // Locks are taken in one order: readLock, then publishLock.
    VARNEL_CHECK_NOT_AUDIO_THREAD();
    VARNEL_CHECK_LOCK_NOT_HELD (publishLock);
    const std::lock_guard<CheckedMutex> exclusive (readLock);

    takeCacheOnce (locations);
    const auto found = findLv2Bundles (locations, stopping, *listings);
    listings->forgetUnseen();

    if (! found)
        return false;

    const auto changed = changedAmong (*found);
    // This form of std::equal compares the lengths too. With A and B kept, finding only A, or B
    // before A, changes no signature but still has to be published anew.
    const auto unchanged = changed.empty() && std::equal (found->begin(), found->end(), bundleOrder.begin(), bundleOrder.end(), [] (const auto& bundle, const auto& path)
                                                          { return bundle.path == path; });

    if (unchanged && bundlesPublished)
    {
        // The plug-ins stay as published, but the read counts as finished and an earlier failure
        // is cleared.
        publish (nullptr, 0, {});
        return true;
    }

    auto fresh = readChanged (locations, *found, changed);

    if (! fresh)
        return false;

    // What was known before stays, from the cache file too; the next read tries again.
    if (fresh->failure.isNotEmpty())
    {
        // The kept bundles are not touched, so their old signatures still differ and the next read
        // tries them again. The map is built only if what came from the cache file was never
        // published.
        publish (std::exchange (bundlesPublished, true) ? nullptr : pluginsInOrder (bundleOrder, bundles), 0, fresh->failure);
        return true;
    }

    auto plugins = takeIn (*found, changed, std::move (*fresh));

    // A file that could not be used is replaced even when the disk did not change; one
    // that cannot be written leaves the next process to read it all again.
    if (cacheFile && (! unchanged || ! cacheIsCurrent))
        cacheIsCurrent = lv2MetadataCache::save (*cacheFile, locations, { bundleOrder, bundles });

    // Bundles found unreadable count as read here; those taken over unchanged do not.
    publish (std::move (plugins), (int) changed.size(), {});
    return true;
}

// Reads in this process when there is no helper, else in the helper. An empty optional means
// stopped; a failure of the whole read comes back inside the result.
std::optional<Lv2HelperRead> Lv2Registry::readChanged (const juce::FileSearchPath& locations,
                                                       const std::vector<FoundLv2Bundle>& found,
                                                       const std::set<juce::String>& changed)
{
    VARNEL_CHECK_LOCK_HELD (readLock);

    if (! helper)
    {
        auto plugins = readLv2Bundles (locations, changed, stopping, pluginRead);

        if (! plugins)
            return {};

        Lv2HelperRead read;
        read.plugins = std::move (*plugins);
        return read;
    }

    // Nothing to read, so no helper is started; takeIn then carries all kept bundles over.
    if (changed.empty())
        return Lv2HelperRead {};

    // A folder known to hang or crash the reader is left out until it changes.
    std::vector<juce::String> toLoad;

    // Unchanged bundles that were readable go along with the changed ones. With A unchanged, B
    // unchanged but unreadable, and C changed, the list is A and C. The test for the end of the
    // map guards the access after it.
    for (const auto& bundle : found)
        if (const auto known = bundles.find (bundle.path); changed.count (bundle.path) != 0 || known == bundles.end() || known->second.unreadable.isEmpty())
            toLoad.push_back (bundle.path);

    auto read = readLv2InHelper (*helper, locations, toLoad, changed, stopping, stallTimeoutMs);

    if (read.stopped)
        return {};

    return read;
}

std::vector<Lv2Registry::Unreadable> Lv2Registry::unreadableInOrder() const
{
    VARNEL_CHECK_LOCK_HELD (readLock);
    std::vector<Unreadable> result;

    for (const auto& path : bundleOrder)
        if (const auto known = bundles.find (path); known != bundles.end() && known->second.unreadable.isNotEmpty())
            result.push_back ({ path, known->second.unreadable });

    return result;
}

// Reports new bundles and those with another signature. Bundles that have gone are not in the
// result; readAndPublish notices them by comparing the paths.
std::set<juce::String> Lv2Registry::changedAmong (const std::vector<FoundLv2Bundle>& found) const
{
    VARNEL_CHECK_LOCK_HELD (readLock);
    std::set<juce::String> changed;

    for (const auto& bundle : found)
    {
        const auto known = bundles.find (bundle.path);

        if (known == bundles.end() || known->second.signature != bundle.signature)
            changed.insert (bundle.path);
    }

    return changed;
}

std::shared_ptr<Lv2Registry::Plugins> Lv2Registry::takeIn (const std::vector<FoundLv2Bundle>& found,
                                                           const std::set<juce::String>& changed,
                                                           Lv2HelperRead fresh)
{
    VARNEL_CHECK_LOCK_HELD (readLock);
    // Built from nothing but what was found, so bundles that are gone from the disk drop out.
    std::map<juce::String, Bundle> next;
    std::vector<juce::String> order;

    for (const auto& bundle : found)
    {
        order.push_back (bundle.path);

        // Tested first, so that a failure overrides everything else, even the kept plug-ins of an
        // unchanged bundle. The signature is stored with the reason, so the bundle is not tried
        // again until it changes.
        if (const auto failed = fresh.unreadable.find (bundle.path); failed != fresh.unreadable.end())
            next[bundle.path] = { bundle.signature, {}, failed->second };
        else if (changed.count (bundle.path) != 0)
            next[bundle.path] = { bundle.signature, std::move (fresh.plugins[bundle.path]), {} };
        else
            next[bundle.path] = std::move (bundles[bundle.path]);
    }

    // Must come before the moves below, which empty both arguments.
    auto plugins = pluginsInOrder (order, next);
    bundles = std::move (next);
    bundleOrder = std::move (order);
    bundlesPublished = true;
    return plugins;
}

void Lv2Registry::publish (std::shared_ptr<const Plugins> plugins, int bundlesRead, const juce::String& failure)
{
    VARNEL_CHECK_LOCK_HELD (readLock);
    // Gathered before publishLock is taken, which keeps that lock short for the message thread.
    auto unreadable = unreadableInOrder();
    const std::lock_guard<CheckedMutex> guard (publishLock);
    numBundlesRead += bundlesRead;

    // Null means that the plug-ins did not change; the rest is still brought up to date.
    if (plugins != nullptr)
        current = std::move (plugins);

    currentUnreadable = std::move (unreadable);
    currentFailure = failure;
    hasRead = true;
}
} // namespace varnel
