#pragma once

#include "remote/FramedChannel.h"
#include "remote/Futex.h"
#include "remote/Messages.h"
#include "remote/SharedMapping.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <condition_variable>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace varnel::remotehost
{
class RemotePluginInstance;

struct RemoteOptions
{
    juce::File helper;             // the varnel-helper executable
    int startTimeoutMs = 10000;    // until the helper says hello
    int loadTimeoutMs = 30000;     // a plug-in's creation
    int controlTimeoutMs = 5000;   // prepare, release, state
    int textTimeoutMs = 1000;      // a value's text, a text's value
    double deadlineShare = 0.8;    // of a block's duration, for the helper to answer it
    int lateBlocksBeforeHang = 16; // late blocks in a row that count as a hang...
    int hangAfterMs = 1000;        // ...once the oldest has waited this long (a busy machine is not a hang)
};

/** The helper shipped beside the binary that holds `addressInBinary` (the plug-in's .so,
    found by its own address, wherever the host loaded it from). */
juce::File helperBeside (const void* addressInBinary);

enum class RemoteFailure
{
    none,
    crashed, // ended by a signal
    exited,  // ended by itself
    hung,    // missed its deadlines or a call's timeout, and was killed
    garbage  // wrote what the protocol does not allow, and was killed
};

/** One helper process and the connection to it: its socket, the shared memory and a
    watcher thread that notices its death at once (pidfd and the socket's hang-up),
    kills it on a hang, and hands the changes its plug-ins report to their instances.

    It holds up to two hosted instances (the two Dual mono instances); each
    RemotePluginInstance keeps it alive. Control calls are made from any thread but the
    audio thread, one at a time, each with a timeout.
*/
class RemotePlugin : public std::enable_shared_from_this<RemotePlugin>
{
public:
    ~RemotePlugin();

    /** Starts a helper; nullptr with a reason if it cannot (missing, not executable, no
        process to be had, no hello in time). */
    static std::shared_ptr<RemotePlugin> start (const RemoteOptions& options, juce::String& error);

    /** Loads a plug-in into a free slot of this helper. */
    std::unique_ptr<RemotePluginInstance> createInstance (const juce::PluginDescription& description, double sampleRate,
                                                          int blockSize, juce::String& error);

    bool isAlive() const noexcept { return ! dead.load (std::memory_order_acquire); }
    RemoteFailure getFailure() const;
    juce::String getFailureText() const;
    int getProcessId() const noexcept { return pid; }
    const RemoteOptions& getOptions() const noexcept { return options; }

    /** Called on the watcher thread (or a calling thread) once, when the helper is found dead. */
    void onDeath (std::function<void()> callback);

    /** Kills the helper, as a hang would. */
    void kill (RemoteFailure reason, const juce::String& why);

    //==============================================================================
    // For the instances.
    remote::SharedState& shared() noexcept { return *state; }

    template <typename Request, typename Reply>
    bool call (remote::MessageType type, const Request& request, Reply& reply, int timeoutMs);

    /** Audio thread: too many late blocks in a row; the watcher kills the helper. */
    void suspectHang() noexcept { hangSuspected.store (true, std::memory_order_release); }

    /** Audio thread: the thread that processes, for the helper's audio thread to match. */
    void noteAudioThread() noexcept;

    void releaseSlot (int slot);

private:
    explicit RemotePlugin (const RemoteOptions&);

    bool spawn (juce::String& error);
    bool makeSharedState (juce::String& error);
    bool awaitHello (juce::String& error);
    void watch();
    bool reap (bool wait);
    void reapAfterHangUp();
    void markDead (RemoteFailure reason, const juce::String& why);
    bool recordDeath (RemoteFailure reason, const juce::String& why);
    void announceDeath();
    bool exchange (const std::vector<std::uint8_t>& request, std::vector<std::uint8_t>& reply, int timeoutMs);
    void matchScheduling();

    const RemoteOptions options;
    remote::SharedMapping mapping;
    remote::SharedState* state = nullptr;
    remote::FramedChannel channel;
    int pid = -1;
    int pidFd = -1;

    // One call at a time: a caller waits for its turn no longer than its call's timeout.
    std::mutex turnLock;
    std::condition_variable turnFree;
    bool callInProgress = false;
    std::uint32_t sequence = 0;

    mutable std::mutex failureLock;
    RemoteFailure failure = RemoteFailure::none;
    juce::String failureText;
    std::function<void()> deathCallback;
    std::atomic<bool> dead { false };
    std::atomic<bool> hangSuspected { false };
    std::mutex reapLock;
    bool reaped = false;

    // The slots, and the instances the watcher hands changes to.
    std::mutex instancesLock;
    std::array<RemotePluginInstance*, remote::maxInstances> instances {};
    std::array<bool, remote::maxInstances> slotUsed {};

    std::atomic<pthread_t> audioThread { 0 };
    std::atomic<std::uint32_t> audioBlocks { 0 };
    pthread_t matchedThread = 0;
    std::uint32_t blocksAtLastLook = 0;
    int matchedPolicy = -1, matchedPriority = -1;

    std::atomic<bool> stopWatching { false };
    std::thread watcher;

    friend class RemotePluginInstance;
    JUCE_DECLARE_NON_COPYABLE (RemotePlugin)
};

template <typename Request, typename Reply>
bool RemotePlugin::call (remote::MessageType type, const Request& request, Reply& reply, int timeoutMs)
{
    std::vector<std::uint8_t> answer;

    if (! exchange (remote::encode (type, 0, request), answer, timeoutMs))
        return false;

    remote::Reader r (answer.data(), answer.size());
    remote::readEnvelope (r);

    if (! remote::decodeBody (r, reply))
    {
        kill (RemoteFailure::garbage, "sent a malformed answer");
        return false;
    }

    return true;
}
} // namespace varnel::remotehost
