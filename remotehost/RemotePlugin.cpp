/*
 * Starts the helper process, talks to it and sees it to its end. spawn makes the shared memory and
 * the socket pair, launches the helper and waits for its hello; only then does the watcher thread
 * run. Control calls pass one at a time through exchange, while the watcher polls for the end of
 * the process, a suspected hang and changes from the plug-ins. A death is recorded by recordDeath,
 * and only the first record is announced. Where the two nest, reapLock is taken before
 * failureLock.
 */
#include "remotehost/RemotePlugin.h"

#include "remotehost/HelperLaunch.h"
#include "remotehost/RemotePluginInstance.h"

#include <cerrno>
#include <dlfcn.h>
#include <csignal>
#include <cstring>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace varnel::remotehost
{
using namespace varnel::remote;

namespace
{
// The longest the watcher sleeps without an event, and so about how late a plug-in's change or a
// suspected hang may be noticed.
constexpr int watchIntervalMs = 20;

std::int64_t deadlineAfter (int ms) noexcept
{
    return monotonicNanos() + (std::int64_t) ms * 1'000'000;
}

bool helperCanRun (const juce::File& helper, juce::String& error)
{
    const auto path = helper.getFullPathName();

    if (! helper.existsAsFile())
    {
        error = "The plug-in helper is missing (" + path + ")";
        return false;
    }

    if (access (path.toRawUTF8(), X_OK) != 0)
    {
        error = "The plug-in helper cannot be run (" + path + ")";
        return false;
    }

    return true;
}
} // namespace

juce::File helperBeside (const void* addressInBinary)
{
    Dl_info info {};

    if (dladdr (addressInBinary, &info) == 0 || info.dli_fname == nullptr)
        return {};

    // The loader may give a relative path, which is resolved against the working directory;
    // getChildFile takes an absolute one as it is.
    return juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (info.dli_fname)).getSiblingFile ("varnel-helper");
}

RemotePlugin::RemotePlugin (const RemoteOptions& o)
    : options (o)
{
}

std::shared_ptr<RemotePlugin> RemotePlugin::start (const RemoteOptions& options, juce::String& error)
{
    std::shared_ptr<RemotePlugin> plugin (new RemotePlugin (options));

    if (! plugin->spawn (error))
        return nullptr;

    // The thread holds a plain pointer: a shared one would keep the object alive for as long as
    // the thread runs, and the destructor, which stops the thread, would not be reached. The
    // destructor joins it before anything it uses goes away.
    plugin->watcher = std::thread ([raw = plugin.get()]
                                   { raw->watch(); });
    return plugin;
}

bool RemotePlugin::spawn (juce::String& error)
{
    if (! helperCanRun (options.helper, error) || ! makeSharedState (error))
        return false;

    int fds[2] {};

    if (! FramedChannel::makePair (fds))
    {
        error = "No socket for the plug-in helper: " + juce::String (std::strerror (errno));
        return false;
    }

    const auto child = launchHelper (options.helper.getFullPathName().toStdString(), fds[1], mapping.descriptor(), error);

    if (child < 0)
    {
        // pid is still -1 here, so the destructor finds no process to stop.
        close (fds[0]);
        return false;
    }

    // Set before awaitHello, which compares the hello with pid and kills that process if it does
    // not fit.
    pid = child;
    pidFd = openPidFd (pid);
    channel.adopt (fds[0]);
    return awaitHello (error);
}

bool RemotePlugin::makeSharedState (juce::String& error)
{
    std::string reason;
    mapping = SharedMapping::create (sharedStateBytes, reason);

    if (! mapping)
    {
        error = "No shared memory for the plug-in helper: " + juce::String (reason);
        return false;
    }

    // Built and stamped before the helper is launched, so that it finds the state complete when it
    // starts.
    state = new (mapping.data()) SharedState();
    state->magic.store (layoutMagic);
    state->version.store (layoutVersion);
    return true;
}

bool RemotePlugin::awaitHello (juce::String& error)
{
    std::vector<std::uint8_t> frame;
    const auto received = channel.receive (frame, deadlineAfter (options.startTimeoutMs));
    Reader r (frame.data(), frame.size());
    const auto envelope = readEnvelope (r);
    Hello hello;

    if (received != ChannelResult::ok || envelope.type != (std::uint32_t) MessageType::hello || ! decodeBody (r, hello) || hello.pid != pid)
    {
        ::kill (pid, SIGKILL);
        // The watcher is not running yet, so the process is reaped here. The destructor then finds
        // reaped set and neither calls nor signals it.
        reap (true);
        error = received == ChannelResult::timedOut ? "The plug-in helper did not start in time"
                                                    : "The plug-in helper failed to start";
        return false;
    }

    return true;
}

RemotePlugin::~RemotePlugin()
{
    // Whoever asked to hear of a death may be gone already; a quit that times out is none of theirs.
    onDeath ({});
    // The watcher is stopped first, so that it cannot take the quitting helper for one that died,
    // nor reap it while this thread still waits on it.
    stopWatching = true;

    if (watcher.joinable())
        watcher.join();

    if (pid > 0 && ! reaped)
    {
        if (isAlive())
        {
            Ack ack;
            call (MessageType::quit, Empty {}, ack, 2000);
        }

        // Give it a moment to leave by itself, then make sure.
        pollfd p { pidFd, POLLIN, 0 };

        // The pidfd turns readable when the process ends. Without one there is nothing to wait on,
        // so the helper is killed at once. Either way it is ending before reap blocks on it.
        if (pidFd < 0 || poll (&p, 1, 2000) <= 0)
            ::kill (pid, SIGKILL);

        reap (true);
    }

    channel.close();

    if (pidFd >= 0)
        close (pidFd);
}

RemoteFailure RemotePlugin::getFailure() const
{
    const std::lock_guard<std::mutex> lock (failureLock);
    return failure;
}

juce::String RemotePlugin::getFailureText() const
{
    const std::lock_guard<std::mutex> lock (failureLock);
    return failureText;
}

void RemotePlugin::onDeath (std::function<void()> callback)
{
    const std::lock_guard<std::mutex> lock (failureLock);
    deathCallback = std::move (callback);
}

void RemotePlugin::markDead (RemoteFailure reason, const juce::String& why)
{
    if (recordDeath (reason, why))
        announceDeath();
}

// The first reason stands. When kill has recorded a hang, the SIGKILL that reap later finds in the
// exit status does not turn it into a crash. True comes back once only, which is what keeps the
// announcement to one.
bool RemotePlugin::recordDeath (RemoteFailure reason, const juce::String& why)
{
    const std::lock_guard<std::mutex> lock (failureLock);

    if (failure != RemoteFailure::none)
        return false;

    failure = reason;
    failureText = why;
    dead.store (true, std::memory_order_release);
    return true;
}

void RemotePlugin::announceDeath()
{
    std::function<void()> callback;

    {
        // Copied under the lock and called outside it: the callback may ask for the failure text
        // or call onDeath, which take the same lock. By now dead is set, so an audio thread woken
        // below sees it and gives up its wait.
        const std::lock_guard<std::mutex> lock (failureLock);
        callback = deathCallback;
    }

    // An audio thread waiting for a block stops waiting.
    for (auto& cell : state->instances)
        futexWake (cell.done);

    if (callback)
        callback();
}

void RemotePlugin::kill (RemoteFailure reason, const juce::String& why)
{
    auto first = false;

    {
        // Marked first, so that the watcher, seeing the process end, does not call it a
        // crash; marked and killed under the one lock, so that a watcher finding it dead
        // and waiting to reap it waits for a process that is ending.
        const std::lock_guard<std::mutex> lock (reapLock);
        first = recordDeath (reason, why);

        // Once the process is reaped, the system may give its number to another one, which must
        // not get the signal.
        if (! reaped)
            ::kill (pid, SIGKILL);
    }

    if (first)
        announceDeath();
}

// Collects the exit status once, whichever thread comes first, and records how the helper ended.
// Returns false only if the process still runs and wait is false. With wait set it blocks while
// holding reapLock, which kill needs too, so the process must already be ending.
bool RemotePlugin::reap (bool wait)
{
    RemoteFailure reason = RemoteFailure::exited;
    juce::String why;

    {
        const std::lock_guard<std::mutex> lock (reapLock);

        if (reaped)
            return true;

        int status = 0;
        const auto r = waitpid (pid, &status, wait ? 0 : WNOHANG);

        if (r == 0)
            return false;

        // Set for a failed waitpid as well: there is no child left to wait for, and pid must not
        // be signalled again.
        reaped = true;

        if (r < 0)
            why = "ended"; // reaped by a handler of the host's own
        else if (WIFSIGNALED (status))
        {
            reason = RemoteFailure::crashed;
            why = "crashed (" + juce::String (strsignal (WTERMSIG (status))) + ")";
        }
        else
            why = "ended with status " + juce::String (WEXITSTATUS (status));

        // Before the lock goes: whoever finds it reaped finds it dead.
        if (! recordDeath (reason, why))
            return true;
    }

    announceDeath();
    return true;
}

void RemotePlugin::reapAfterHangUp()
{
    // A helper that closed its socket but lives on (a plug-in closing descriptors it does
    // not own) would block a wait for good: it gets a moment, then it is killed.
    pollfd p { pidFd, POLLIN, 0 };

    // A helper that ends within the second keeps its own ending as the reason, say a crash by a
    // signal. Only one that outlives it is recorded as garbage.
    if (pidFd < 0 || poll (&p, 1, 1000) <= 0)
        kill (RemoteFailure::garbage, "closed its connection");

    reap (true);
}

void RemotePlugin::watch()
{
    while (! stopWatching.load())
    {
        // poll skips an entry whose descriptor is negative, so without a pidfd the socket alone
        // tells of the end. POLLHUP and POLLERR are reported without being asked for.
        pollfd fds[2] = { { pidFd, POLLIN, 0 }, { channel.descriptor(), POLLRDHUP, 0 } };
        const auto n = poll (fds, 2, watchIntervalMs);

        if (n > 0 && ((fds[0].revents & POLLIN) != 0 || (fds[1].revents & (POLLHUP | POLLRDHUP | POLLERR)) != 0))
        {
            // The socket hangs up a moment before the process can be reaped.
            reapAfterHangUp();
            return;
        }

        // Another thread has called kill, for instance after a call timed out: the process has its
        // signal and is reaped here.
        if (! isAlive())
        {
            reap (true);
            return;
        }

        if (hangSuspected.load (std::memory_order_acquire))
        {
            // The audio thread only sets a flag; the locks, the signal and the wait are taken on
            // here.
            kill (RemoteFailure::hung, "stopped answering");
            reap (true);
            return;
        }

        {
            // Held for the whole round: releaseSlot clears its pointer under this lock, so an
            // instance being destroyed waits until the watcher is done with it.
            const std::lock_guard<std::mutex> lock (instancesLock);

            for (auto* instance : instances)
                if (instance != nullptr)
                    instance->takeHelperChanges();
        }

        matchScheduling();
    }
}

bool RemotePlugin::exchange (const std::vector<std::uint8_t>& request, std::vector<std::uint8_t>& reply, int timeoutMs)
{
    // A call waits on a socket: never on the thread that plays.
    jassert (pthread_equal (pthread_self(), audioThread.load (std::memory_order_relaxed)) == 0);

    {
        std::unique_lock<std::mutex> lock (turnLock);

        if (! turnFree.wait_for (lock, std::chrono::milliseconds (timeoutMs), [this]
                                 { return ! callInProgress; }))
            return false;

        callInProgress = true;
    }

    // Hands the turn back on every way out below, failures included; a turn not returned would
    // make each later call time out.
    struct Turn
    {
        RemotePlugin& owner;

        ~Turn()
        {
            {
                const std::lock_guard<std::mutex> lock (owner.turnLock);
                owner.callInProgress = false;
            }

            owner.turnFree.notify_one();
        }
    } turn { *this };

    if (! isAlive())
        return false;

    // Counted from the start of the turn, not from the wait for it, and shared by the sending and
    // the receiving.
    const auto deadline = deadlineAfter (timeoutMs);
    const auto number = ++sequence;
    auto framed = request;
    // The sequence number fills bytes 4 to 7, which call leaves at 0. The reply must carry the
    // same number. Only the holder of the turn touches sequence, so it needs no lock of its own.
    std::memcpy (framed.data() + 4, &number, sizeof (number));

    const auto sent = channel.send (framed, deadline);
    const auto received = sent == ChannelResult::ok ? channel.receive (reply, deadline) : sent;

    // A timeout ends the helper, since its late answer would otherwise be read as the reply to the
    // next call.
    if (received == ChannelResult::timedOut)
    {
        kill (RemoteFailure::hung, "did not answer in time");
        return false;
    }

    if (received != ChannelResult::ok)
    {
        if (received == ChannelResult::invalid)
            kill (RemoteFailure::garbage, "sent a malformed answer");
        else
            reapAfterHangUp();

        return false;
    }

    Reader r (reply.data(), reply.size());
    const auto envelope = readEnvelope (r);

    if (! r.ok() || envelope.type != (std::uint32_t) MessageType::reply || envelope.sequence != number)
    {
        kill (RemoteFailure::garbage, "sent a malformed answer");
        return false;
    }

    return true;
}

std::unique_ptr<RemotePluginInstance> RemotePlugin::createInstance (const juce::PluginDescription& description, double sampleRate,
                                                                    int blockSize, juce::String& error)
{
    int slot = -1;

    {
        const std::lock_guard<std::mutex> lock (instancesLock);

        for (int i = 0; i < maxInstances && slot < 0; ++i)
            if (! slotUsed[(size_t) i])
                slot = i;

        if (slot < 0)
        {
            error = "The plug-in helper holds two instances already";
            return nullptr;
        }

        // Reserved before the load, so that two threads cannot load into one slot. The lock is not
        // held during the load itself, which may take 30 seconds by default, because the watcher
        // needs it in every round.
        slotUsed[(size_t) slot] = true;
    }

    LoadRequest request;
    request.slot = slot;
    request.description = description.createXml()->toString (juce::XmlElement::TextFormat().singleLine()).toStdString();
    request.sampleRate = sampleRate;
    request.blockSize = blockSize;
    LoadReply reply;

    if (! call (MessageType::load, request, reply, options.loadTimeoutMs) || ! reply.ok)
    {
        error = ! isAlive() ? description.name + " " + getFailureText() + " while loading"
                            : juce::String::fromUTF8 (reply.error.data(), (int) reply.error.size());

        // Empty when the call never got its turn, for example: the helper is alive then and has
        // sent no reason.
        if (error.isEmpty())
            error = description.name + " failed to load";

        const std::lock_guard<std::mutex> lock (instancesLock);
        slotUsed[(size_t) slot] = false;
        return nullptr;
    }

    auto instance = std::unique_ptr<RemotePluginInstance> (new RemotePluginInstance (shared_from_this(), slot, description, reply.info));

    const std::lock_guard<std::mutex> lock (instancesLock);
    // Only now does the watcher see the instance, when it is fully constructed.
    instances[(size_t) slot] = instance.get();
    return instance;
}

// The order matters. First the watcher loses the pointer, so it no longer touches an instance that
// is going away; then the plug-in is unloaded; only after that is the slot free, so that no new
// load meets the old plug-in's unload. With a dead helper the call fails at once and the slot is
// freed all the same.
void RemotePlugin::releaseSlot (int slot)
{
    {
        const std::lock_guard<std::mutex> lock (instancesLock);
        instances[(size_t) slot] = nullptr;
    }

    SlotRequest request;
    request.slot = slot;
    Ack ack;
    call (MessageType::unload, request, ack, options.controlTimeoutMs);

    const std::lock_guard<std::mutex> lock (instancesLock);
    slotUsed[(size_t) slot] = false;
}
} // namespace varnel::remotehost
