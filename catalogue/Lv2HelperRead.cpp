/*
 * Has a separate process read LV2 bundles, so that a bundle that crashes or hangs its reader costs
 * one attempt and not this process. readLv2InHelper() runs the helper on the whole list; when a
 * run fails, the last folder named in its progress lines is marked unreadable and the rest is
 * tried again from the start. Each run goes through runOnce(), which starts the process, feeds its
 * output to Output, ends it and judges the result. The functions in lv2HelperAnswer define both
 * directions of the exchange: the arguments and how they are parsed, the progress lines, and the
 * answer text.
 */
#include "Lv2HelperRead.h"

#include "HelperProcess.h"
#include "Lv2MetadataCache.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace varnel
{
namespace
{
using namespace lv2HelperAnswer;
using helperProcess::millisecondsNow;

/** The helper's output as it comes: its progress, then its answer. */
class Output
{
public:
    explicit Output (size_t numBundlesIn)
        : numBundles (numBundlesIn)
    {
    }

    /** False once the output is not what a helper writes. */
    bool take (const char* data, size_t size)
    {
        // Progress and answer count towards one limit, checked before the new bytes are stored.
        total += size;

        if (total > kMaxBytes)
            return false;

        if (answered)
        {
            answer.append (data, size);
            return true;
        }

        // A chunk may end in the middle of a line, so the unfinished rest waits here for the next
        // one.
        pending.append (data, size);

        for (auto end = pending.find ('\n'); end != std::string::npos; end = pending.find ('\n'))
        {
            const auto line = pending.substr (0, end);

            if (line + "\n" == kAnswerLine)
            {
                answered = true;
                // What follows the answer line in the same chunk is already answer, and is kept as
                // it is, line breaks included.
                answer = pending.substr (end + 1);
                return true;
            }

            if (! takeProgress (line))
                return false;

            pending.erase (0, end + 1);
        }

        // A progress line is a word and a number.
        return pending.size() < 32;
    }

    // The folder last reported as being loaded or described, by its index in this run's list. If
    // the helper fails, this is the one to blame.
    std::optional<size_t> at;
    std::vector<size_t> refused;
    bool answered = false;
    std::string answer;

private:
    bool takeProgress (const std::string& line)
    {
        for (const auto step : { Step::loading, Step::describing, Step::refused })
        {
            // The expected word is taken from progressLine() itself, cut after its space, so that
            // writer and reader cannot drift apart: "load 0" gives the prefix "load ".
            const auto word = progressLine (step, 0);
            const auto prefix = word.substr (0, word.find (' ') + 1);

            // At most nine digits are let through, so the index below cannot overflow.
            if (line.compare (0, prefix.size(), prefix) != 0 || line.size() == prefix.size() || line.size() > prefix.size() + 9)
                continue;

            size_t index = 0;

            for (auto i = prefix.size(); i < line.size(); ++i)
            {
                if (line[i] < '0' || line[i] > '9')
                    return false;

                index = index * 10 + (size_t) (line[i] - '0');
            }

            // The caller uses these indexes on its list without another check, so one outside it
            // must stop here.
            if (index >= numBundles)
                return false;

            if (step == Step::refused)
                refused.push_back (index);
            else
                at = index;

            return true;
        }

        return false;
    }

    const size_t numBundles;
    size_t total = 0;
    std::string pending;
};

/** How one helper ended. */
struct Run
{
    // The order in which runOnce() tests for these matters: being stopped wins over the rest, and
    // answered needs every condition met.
    enum class Ending
    {
        answered,
        /** Crashed, was killed for making no progress, or ended without an answer. */
        failed,
        garbage,
        notStarted,
        stopped
    };

    Ending ending = Ending::notStarted;
    // Tells a hang from a crash, since both end as failed and differ only in the message.
    bool stalled = false;
    std::optional<size_t> at;
    std::vector<size_t> refused;
    Lv2BundlePlugins plugins;
};

// Why reading came to an end. After ended the helper gets time to exit by itself; after the others
// it gets none.
enum class Reading
{
    ended,
    garbage,
    stalled,
    stopped
};

// The timeout limits silence, not the whole run: accepted output moves the deadline on, so a long
// list may take many times stallTimeoutMs as long as the helper keeps reporting.
Reading readOutput (int output, Output& parsed, const std::atomic<bool>& stopping, int stallTimeoutMs)
{
    char chunk[16384];
    auto deadline = millisecondsNow() + stallTimeoutMs;

    for (;;)
    {
        if (stopping)
            return Reading::stopped;

        if (millisecondsNow() >= deadline)
            return Reading::stalled;

        // Short waits, so that a registry being destroyed is not kept waiting.
        pollfd p { output, POLLIN, 0 };
        const auto ready = poll (&p, 1, 50);

        // A failing poll counts as the end of the output; whether the run was good is then decided
        // by the exit status and the answer line.
        if (ready < 0 && errno != EINTR)
            return Reading::ended;

        if (ready <= 0)
            continue;

        const auto got = ::read (output, chunk, sizeof (chunk));

        // Zero bytes mean that the write end was closed, by a normal exit and a crash alike.
        if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN))
            return Reading::ended;

        if (got < 0)
            continue;

        if (! parsed.take (chunk, (size_t) got))
            return Reading::garbage;

        deadline = millisecondsNow() + stallTimeoutMs;
    }
}

/** The plug-ins of an answer, when it is whole and names only wanted bundles. */
std::optional<Lv2BundlePlugins> pluginsOf (const std::string& answer, const juce::FileSearchPath& locations, const std::set<juce::String>& wanted)
{
    auto contents = lv2MetadataCache::parse (answer, locations);

    if (! contents)
        return {};

    Lv2BundlePlugins plugins;

    for (auto& [path, bundle] : contents->bundles)
    {
        // One bundle that was not asked for spoils the whole answer. A wanted bundle that is
        // missing from it is accepted.
        if (wanted.count (path) == 0)
            return {};

        plugins[path] = std::move (bundle.plugins);
    }

    return plugins;
}

Run runOnce (const juce::File& helper, const juce::FileSearchPath& locations, const std::vector<juce::String>& bundles,
             const std::set<juce::String>& wanted, const std::atomic<bool>& stopping, int stallTimeoutMs)
{
    Run run;
    int output = -1;
    const auto child = helperProcess::spawn (helper.getFullPathName().toStdString(), arguments (locations, bundles, wanted), output);

    // Nothing to close or reap yet, and the ending is still notStarted.
    if (child < 0)
        return run;

    Output parsed (bundles.size());
    const auto reading = readOutput (output, parsed, stopping, stallTimeoutMs);
    // Closed before waiting, so that a helper still writing cannot block on a full pipe that
    // nobody reads.
    close (output);

    // A helper that closed its output ends at once; any other is killed now.
    const auto ended = helperProcess::endedWell (child, reading == Reading::ended ? millisecondsNow() + stallTimeoutMs : 0);
    // endedWell() leaves the process unreaped; without this call each run would leave a zombie
    // behind.
    waitpid (child, nullptr, 0);

    // Copied whatever the ending, because it is after a failure that the progress is needed.
    run.at = parsed.at;
    run.refused = parsed.refused;
    run.stalled = reading == Reading::stalled;

    if (reading == Reading::stopped)
        run.ending = Run::Ending::stopped;
    else if (reading == Reading::garbage)
        run.ending = Run::Ending::garbage;
    else if (reading != Reading::ended || ! ended || ! parsed.answered)
        run.ending = Run::Ending::failed;
    else if (auto plugins = pluginsOf (parsed.answer, locations, wanted))
    {
        run.ending = Run::Ending::answered;
        run.plugins = std::move (*plugins);
    }
    else
        run.ending = Run::Ending::garbage;

    return run;
}
} // namespace

// Plug-ins are filled in only by a run that answered, so they stay empty when failure or stopped
// is set; the folders found unreadable before that are still reported. Each failed run that is
// repeated takes at least one folder off the list, so the loop ends.
Lv2HelperRead readLv2InHelper (const juce::File& helper, const juce::FileSearchPath& locations,
                               const std::vector<juce::String>& bundles, const std::set<juce::String>& wanted,
                               const std::atomic<bool>& stopping, int stallTimeoutMs)
{
    VARNEL_CHECK_NOT_AUDIO_THREAD();
    Lv2HelperRead result;

    if (! helperProcess::isRunnable (helper))
    {
        result.failure = "the helper " + helper.getFullPathName() + " cannot be run";
        return result;
    }

    auto remaining = bundles;

    for (;;)
    {
        auto run = runOnce (helper, locations, remaining, wanted, stopping, stallTimeoutMs);

        // Indexes refer to the list this run was given, so they must be resolved before remaining
        // is replaced. With A, B, C and a crash at 1, B is dropped, and in the next run 1 means C.
        for (const auto index : run.refused)
            result.unreadable[remaining[index]] = "it holds a file that is not a regular file";

        switch (run.ending)
        {
            case Run::Ending::answered:
                // A refused folder stays unreadable even if the answer has an entry for it, so no
                // path is in both results.
                for (auto& [path, plugins] : run.plugins)
                    if (result.unreadable.count (path) == 0)
                        result.plugins[path] = std::move (plugins);

                return result;

            case Run::Ending::stopped:
                result.stopped = true;
                return result;

            case Run::Ending::notStarted:
                result.failure = "the helper " + helper.getFullPathName() + " could not be started";
                return result;

            case Run::Ending::garbage:
                result.failure = "the helper's answer was not understood";
                return result;

            case Run::Ending::failed:
                break;
        }

        // With no folder to blame, another run would get the same list, so this gives up instead.
        if (! run.at)
        {
            result.failure = run.stalled ? "the helper did not answer" : "the helper failed before it read any folder";
            return result;
        }

        result.unreadable[remaining[*run.at]] = run.stalled ? "reading it did not end" : "reading it crashed";

        // Refused folders count here too. Exactly kMaxUnreadable is still allowed; one more ends
        // the read.
        if ((int) result.unreadable.size() > kMaxUnreadable)
        {
            result.failure = "too many folders could not be read";
            return result;
        }

        // The others again, without those that failed.
        std::vector<juce::String> next;

        // The folders that were fine are read again as well, since a failed run hands over no
        // plug-ins.
        for (const auto& path : remaining)
            if (result.unreadable.count (path) == 0)
                next.push_back (path);

        remaining = std::move (next);
    }
}

namespace lv2HelperAnswer
{
std::string progressLine (Step step, size_t bundle)
{
    // The space at the end of each word is part of the format: Output finds the prefix by it.
    const char* word = step == Step::loading ? "load " : step == Step::describing ? "describe "
                                                                                  : "refused ";
    return word + std::to_string (bundle) + "\n";
}

// The order of the bundles is part of the exchange, because progress lines name a bundle by its
// position among them; locations are not counted. Wanted bundles are marked --read and the others
// --load.
std::vector<std::string> arguments (const juce::FileSearchPath& locations, const std::vector<juce::String>& bundles, const std::set<juce::String>& wanted)
{
    std::vector<std::string> result { "--lv2-catalogue" };

    for (int i = 0; i < locations.getNumPaths(); ++i)
    {
        result.push_back ("--location");
        result.push_back (locations[i].getFullPathName().toStdString());
    }

    for (const auto& bundle : bundles)
    {
        result.push_back (wanted.count (bundle) != 0 ? "--read" : "--load");
        result.push_back (bundle.toStdString());
    }

    return result;
}

// Takes the arguments after the leading --lv2-catalogue, which has no value and would break the
// pairs. An odd count or an unknown option refuses the whole request; no arguments at all give an
// empty one.
std::optional<Request> parseArguments (int argc, const char* const* argv)
{
    Request request;

    if (argc % 2 != 0)
        return {};

    for (int i = 0; i < argc; i += 2)
    {
        const auto value = juce::String::fromUTF8 (argv[i + 1]);

        if (std::strcmp (argv[i], "--location") == 0)
            request.locations.add (juce::File (value));
        else if (std::strcmp (argv[i], "--load") == 0 || std::strcmp (argv[i], "--read") == 0)
            request.bundles.push_back (value);
        else
            return {};

        // A wanted bundle is in both collections, so that positions in bundles match those on the
        // sending side.
        if (std::strcmp (argv[i], "--read") == 0)
            request.wanted.insert (value);
    }

    return request;
}

std::string answerText (const Request& request, const Lv2BundlePlugins& plugins)
{
    lv2MetadataCache::Contents contents;

    // Goes by the request and not by the map, so the answer keeps the order asked for; a bundle
    // without an entry in plugins is left out.
    for (const auto& bundle : request.bundles)
    {
        if (const auto found = plugins.find (bundle); found != plugins.end())
        {
            contents.order.push_back (bundle);
            // The fields around the plug-ins stay empty; pluginsOf() takes nothing but the
            // plug-ins from each bundle.
            contents.bundles[bundle] = { {}, found->second, {} };
        }
    }

    return lv2MetadataCache::toText (request.locations, contents);
}
} // namespace lv2HelperAnswer
} // namespace varnel
