#pragma once

#include <juce_events/juce_events.h>

#include <atomic>

namespace varnel::threadChecks
{
/** Which thread an entry point runs on, checked at every entry that docs/threads.md
    gives a thread.

    A check that fails is counted (and asserts in debug builds) instead of ending the
    host: the tests run the product's own build and read the count after driving the
    threads a host uses. The audio thread is whichever thread is inside processBlock:
    hosts move an instance between their audio worker threads from block to block.
*/
struct Violation
{
    const char* file = nullptr;
    int line = 0;
    const char* what = nullptr;
};

/** How many checks failed in this process so far, and the first of them. */
int violations() noexcept;
Violation firstViolation() noexcept;
void resetViolations() noexcept;

void fail (const char* file, int line, const char* what) noexcept;

// Inline, as every block sets it: initial-exec, since the plug-in is loaded with dlopen,
// where the default model may allocate a thread's block at its first access.
extern __thread bool insideAudioCallback __attribute__ ((tls_model ("initial-exec")));

/** Marks the calling thread as the audio thread for as long as it lives (processBlock). */
class AudioCallback
{
public:
    AudioCallback() noexcept
        : outer (! insideAudioCallback)
    {
        insideAudioCallback = true;
    }

    ~AudioCallback()
    {
        if (outer)
            insideAudioCallback = false;
    }

    AudioCallback (const AudioCallback&) = delete;
    AudioCallback& operator= (const AudioCallback&) = delete;

private:
    bool outer;
};

inline bool onAudioThread() noexcept
{
    return insideAudioCallback;
}

inline bool onMessageThread() noexcept
{
    // Before the framework starts (static set-up, tests without one) there is no message thread to be on.
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    return mm == nullptr || mm->isThisTheMessageThread() || mm->currentThreadHasLockedMessageManager();
}
} // namespace varnel::threadChecks

#define VARNEL_CHECK_THREAD(condition, what)                         \
    do                                                               \
    {                                                                \
        if (! (condition))                                           \
            ::varnel::threadChecks::fail (__FILE__, __LINE__, what); \
    } while (false)

/** Entry points of the audio thread (processBlock and what only it calls). */
#define VARNEL_CHECK_AUDIO_THREAD() \
    VARNEL_CHECK_THREAD (::varnel::threadChecks::onAudioThread(), "audio thread expected")
/** Entry points that may block: never the audio thread. */
#define VARNEL_CHECK_NOT_AUDIO_THREAD() \
    VARNEL_CHECK_THREAD (! ::varnel::threadChecks::onAudioThread(), "called on the audio thread")
/** Entry points of the message thread (or a thread holding it). */
#define VARNEL_CHECK_MESSAGE_THREAD() \
    VARNEL_CHECK_THREAD (::varnel::threadChecks::onMessageThread(), "message thread expected")
/** Work "under the guard": the hosting guard is held by the calling thread. */
#define VARNEL_CHECK_GUARD_HELD(guard) \
    VARNEL_CHECK_THREAD ((guard).isHeldByThisThread(), "hosting guard not held")
