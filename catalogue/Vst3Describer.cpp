/*
 * Describes VST3 bundles by running a helper process for each, and remembers the answers by bundle
 * path and file signature. ask returns at once with what is known and queues the rest; a
 * background thread works through the queue, one helper at a time, and saves to the cache file
 * after each. One lock guards the queue and the known bundles, and it is released while a helper
 * runs or a file is read or written. The thread ends when the queue is empty, and a later ask
 * starts a new one.
 */
#include "Vst3Describer.h"

#include "FileTimes.h"
#include "HelperProcess.h"

#include <cerrno>
#include <chrono>
#include <dlfcn.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

namespace varnel
{
HelperAnswer describeInHelper (const juce::File& helper, const juce::String& bundlePath, int timeoutMs,
                               std::atomic<int>* runningPid)
{
    VARNEL_CHECK_NOT_AUDIO_THREAD();
    const auto path = helper.getFullPathName().toStdString();

    if (! helperProcess::isRunnable (helper))
        return {};

    int output = -1;
    const auto child = helperProcess::spawn (path, { "--describe", bundlePath.toStdString() }, output);

    if (child < 0)
        return {};

    // Lets the describer's destructor end the helper instead of waiting for it.
    if (runningPid != nullptr)
        runningPid->store (child);

    // One deadline covers both reading and exit: with 5000 ms, a helper that writes for 3000 ms
    // has 2000 ms left to end.
    const auto deadline = helperProcess::millisecondsNow() + timeoutMs;
    std::string answer;
    const auto whole = helperProcess::readAll (output, answer, vst3Descriptions::kMaxAnswerBytes, deadline);
    close (output);

    // A helper that wrote too much, or held its output open past the deadline, goes now.
    const auto ended = helperProcess::endedWell (child, whole ? deadline : 0);

    // Cleared before waitpid below collects the child. After that the system may give the pid to
    // another process, and a kill from the destructor could hit that one.
    if (runningPid != nullptr)
        runningPid->store (-1);

    waitpid (child, nullptr, 0);
    // An answer counts only if it was read whole and the helper ended well; otherwise it is
    // dropped, even if it would parse.
    auto classes = whole && ended ? vst3Descriptions::parseAnswer (answer) : std::nullopt;

    if (! classes)
        return { HelperAnswer::Outcome::failed, {} };

    return { HelperAnswer::Outcome::described, std::move (*classes) };
}

juce::File helperBesideThisBinary()
{
    // Looks up the file that holds this very function. Inside a plug-in that is the plug-in's
    // library, not the host's executable.
    Dl_info info {};

    if (dladdr (reinterpret_cast<const void*> (&helperBesideThisBinary), &info) == 0 || info.dli_fname == nullptr)
        return {};

    // The name may be relative, so it is resolved against the working directory; an absolute one
    // passes through getChildFile unchanged.
    return juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (info.dli_fname)).getSiblingFile ("varnel-helper");
}

//==============================================================================
Vst3Describer::Vst3Describer (Options o)
    : options (std::move (o))
{
}

Vst3Describer::~Vst3Describer()
{
    stopping = true;

    // The test matters: the stored pid is -1 when no helper runs, and kill with -1 signals every
    // process the user may signal. Killing the helper lets the join below return without waiting
    // for its timeout.
    if (const auto pid = runningPid.load(); pid > 0)
        ::kill (pid, SIGKILL);

    if (thread.joinable())
        thread.join();
}

Vst3Describer& Vst3Describer::shared()
{
    static Vst3Describer describer ({ helperBesideThisBinary(), vst3Descriptions::location(), 5000 });
    return describer;
}

juce::File Vst3Describer::binaryOf (const juce::String& bundlePath)
{
    // As the framework's VST3 format finds it on Linux.
    utsname machine {};
    uname (&machine);
    const juce::File bundle (bundlePath);
    // On x86_64, /p/Foo.vst3 gives /p/Foo.vst3/Contents/x86_64-linux/Foo.so. Nothing checks here
    // that the file exists; stampOf does.
    return bundle.getChildFile ("Contents").getChildFile (juce::String (machine.machine) + "-linux").getChildFile (bundle.getFileNameWithoutExtension() + ".so");
}

Vst3Describer::Stamp Vst3Describer::stampOf (const juce::File& binary)
{
    // A file that cannot be examined gives an empty signature, which ask takes to mean that there
    // is no binary.
    struct stat info = {};

    // Followed through links, as the helper's loading follows them.
    if (stat (binary.getFullPathName().toRawUTF8(), &info) != 0)
        return {};

    using namespace fileTimes;
    const auto modifiedNs = nanosecondsOf (modified (info));
    // The change time and inode also catch a binary replaced by one of equal size with its
    // modification time put back. The second value says whether the file has settled; a
    // modification time in the future counts as not settled.
    return { std::to_string ((unsigned) (info.st_mode & S_IFMT)) + " " + std::to_string ((long long) info.st_size) + " " + std::to_string (modifiedNs) + " " + std::to_string (nanosecondsOf (changed (info))) + " " + std::to_string ((unsigned long long) info.st_ino) + " " + std::to_string ((unsigned long long) info.st_dev),
             modifiedNs < nowNs() - settleNs };
}

// The answer has one entry for each path, in the same order, with null where nothing current is
// known. It never waits for a helper.
Vst3Describer::Answer Vst3Describer::ask (const juce::StringArray& bundlePaths)
{
    VARNEL_CHECK_NOT_AUDIO_THREAD();
    loadCacheOnce();

    // Stamped outside the lock; a binary written moments ago may change again unseen,
    // so it is described only once it has settled.
    const auto canDescribe = helperProcess::isRunnable (options.helper);
    std::vector<Stamp> stamps;

    for (const auto& path : bundlePaths)
        stamps.push_back (stampOf (binaryOf (path)));

    Answer answer;
    const std::lock_guard<CheckedMutex> guard (lock);

    for (int i = 0; i < bundlePaths.size(); ++i)
    {
        const auto& [signature, settled] = stamps[(size_t) i];
        const auto found = known.find (bundlePaths[i]);

        // A bundle whose description failed is found here too, so it is not tried again until its
        // binary changes.
        if (found != known.end() && found->second->signature == signature)
        {
            answer.bundles.push_back (found->second);
            continue;
        }

        answer.bundles.push_back (nullptr);

        // No binary, nothing to describe; no helper, nobody to describe it.
        if (signature.empty() || ! canDescribe)
            continue;

        // Set for an unsettled binary as well, though nothing is queued for it: the caller has to
        // ask again.
        answer.pending = true;

        // The set holds what is queued or being described, so asking repeatedly adds a bundle
        // once.
        if (settled && queued.insert (bundlePaths[i]).second)
            queue.emplace_back (bundlePaths[i], signature);
    }

    // Tests the whole queue, not just this call's additions, so entries left when a thread could
    // not be started get another chance.
    if (! queue.empty())
        startThreadIfNeeded();

    return answer;
}

void Vst3Describer::loadCacheOnce()
{
    {
        // Held only to claim the loading. The file is read without the lock, and another caller
        // goes on meanwhile without its entries.
        const std::lock_guard<CheckedMutex> guard (lock);

        if (! options.cacheFile || std::exchange (cacheTried, true))
            return;
    }

    auto kept = vst3Descriptions::load (*options.cacheFile);

    if (! kept)
        return;

    const std::lock_guard<CheckedMutex> guard (lock);

    // What this session described already knows more than the file.
    for (auto& [path, bundle] : *kept)
        known.emplace (path, std::make_shared<const DescribedBundle> (std::move (bundle)));
}

void Vst3Describer::startThreadIfNeeded()
{
    VARNEL_CHECK_LOCK_HELD (lock);

    // As the flag is cleared under this lock, seeing it false means that the old thread has
    // released the lock, and the join below cannot deadlock.
    if (describing || stopping)
        return;

    // A finished thread ends right after it clears the flag, so this join is short.
    if (thread.joinable())
        thread.join();

    try
    {
        describing = true;
        thread = std::thread ([this]
                              { describeQueued(); });
    }
    catch (...)
    {
        // The queue keeps its entries, and the next ask tries to start a thread again.
        describing = false;
    }
}

void Vst3Describer::describeQueued()
{
    VARNEL_CHECK_NOT_MESSAGE_THREAD();

    for (;;)
    {
        std::pair<juce::String, std::string> next;

        {
            const std::lock_guard<CheckedMutex> guard (lock);

            // The queue is tested and the flag cleared under one lock. Otherwise ask could add a
            // bundle in between, see a thread still describing, and leave the bundle with nobody
            // to take it.
            if (queue.empty() || stopping)
            {
                queue.clear();
                queued.clear();
                describing = false;
                idle.notify_all();
                return;
            }

            next = queue.front();
            // It leaves the queue but stays in the set until it is done, so ask does not queue it
            // a second time meanwhile.
            queue.pop_front();
        }

        auto answer = describeInHelper (options.helper, next.first, options.timeoutMs, &runningPid);

        // Stopped under way: the kill, not the plug-in, ended it. A helper that could not
        // be started learnt nothing: the next click queues the bundle again.
        if (stopping || answer.outcome == HelperAnswer::Outcome::notStarted)
        {
            const std::lock_guard<CheckedMutex> guard (lock);
            queued.erase (next.first);
            continue;
        }

        auto bundle = std::make_shared<DescribedBundle>();
        // The signature is the one taken when the bundle was queued. If the binary has changed
        // since, the next ask sees a difference and queues it again.
        bundle->signature = next.second;
        // A failed helper and an answer without classes are both stored as not described.
        bundle->described = answer.outcome == HelperAnswer::Outcome::described && ! answer.classes.empty();
        bundle->classes = std::move (answer.classes);

        // Copied under the lock and written after it is released, so that ask does not wait for
        // the disk.
        vst3Descriptions::Bundles toSave;

        {
            const std::lock_guard<CheckedMutex> guard (lock);
            known[next.first] = std::move (bundle);
            queued.erase (next.first);
            ++numHelpersStarted;

            if (options.cacheFile)
                for (const auto& [path, kept] : known)
                    toSave[path] = *kept;
        }

        // Saved after each bundle, so that a session that ends early keeps what it learnt.
        if (options.cacheFile)
            vst3Descriptions::save (*options.cacheFile, toSave);
    }
}

bool Vst3Describer::waitUntilIdle (int timeoutMs) const
{
    std::unique_lock<CheckedMutex> guard (lock);
    // Returns false when the time runs out with the thread still at work, and true at once when
    // there is none.
    return idle.wait_for (guard, std::chrono::milliseconds (timeoutMs), [this]
                          { return ! describing; });
}

int Vst3Describer::getNumHelpersStarted() const
{
    const std::lock_guard<CheckedMutex> guard (lock);
    return numHelpersStarted;
}
} // namespace varnel
