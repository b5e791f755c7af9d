// A helper that crashes, hangs, writes garbage or cannot start costs the plug-in, never the
// host: the audio goes on as the input delayed by the latency, the death is reported, and
// a new helper given the kept state brings the plug-in back with its settings.
#include "RemoteRig.h"

#include "fixtures/FixtureLatch.h"
#include "fixtures/FixtureVariants.h"
#include "support/FifoLatch.h"

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

namespace varnel::test
{
namespace
{
using fixture::FaultKind;
using remotehost::RemoteFailure;

constexpr int block = 256;
constexpr int latency = 48;          // set on the fault fixture, so that alignment shows
constexpr float gainSetting = 0.75f; // normalised: -6 dB on the fixture's -60..12 dB

float gainAt (float normalised)
{
    return juce::Decibels::decibelsToGain (juce::jmap (normalised, -60.0f, 12.0f));
}

void setFault (juce::AudioProcessor& p, FaultKind fault, int atBlock)
{
    parameterNamed (p, "Fault")->setValue ((float) fault / (float) (std::size (fixture::faultNames) - 1));
    parameterNamed (p, "Fault block")->setValue ((float) (atBlock - 1) / 999.0f);
}

/** The fault fixture in a helper, set to its gain and latency, playing, its state kept. */
struct Playing : RemoteRig
{
    explicit Playing (RemoteOptions options = helperOptions(), bool offline = true)
    {
        if (! start (faultFixture(), options))
            return;

        parameterNamed (*instance, "Gain")->setValue (gainSetting);
        parameterNamed (*instance, "Latency")->setValue ((float) latency / (float) fixture::maxLatency);
        prepare (*instance, 2, 48000.0, block, offline);
        render (*instance, testSignal (2, block * 4), block);
        // The fixture's latency follows its parameter as it plays; the watcher brings it over.
        EXPECT_TRUE (waitUntil ([this]
                                { return instance->getLatencySamples() == latency; }));
        instance->getStateInformation (kept);
    }

    juce::MemoryBlock kept;
};

bool processGone (int pid)
{
    return ::kill (pid, 0) != 0 && errno == ESRCH;
}

/** Files of ours in /dev/shm; other tests' (JACK's, a validator's) come and go meanwhile. */
juce::StringArray sharedMemoryFiles()
{
    juce::StringArray names;

    for (const auto& f : juce::File ("/dev/shm").findChildFiles (juce::File::findFilesAndDirectories, false))
        if (f.getFileName().containsIgnoreCase ("varnel"))
            names.add (f.getFileName());

    names.sort (false);
    return names;
}

/** The helper's shared memory as this process still maps it. */
int sharedMemoryMappings()
{
    auto count = 0;

    for (const auto& line : juce::StringArray::fromLines (juce::File ("/proc/self/maps").loadFileAsString()))
        if (line.contains ("memfd:varnel-remote"))
            ++count;

    return count;
}

/** A restart: a new helper, the kept state, and the settings are back. */
void expectRestartBringsItBack (const juce::MemoryBlock& kept)
{
    RemoteRig restarted;
    ASSERT_TRUE (restarted.start (faultFixture())) << restarted.error;
    restarted.instance->setStateInformation (kept.getData(), (int) kept.getSize());
    EXPECT_FLOAT_EQ (parameterNamed (*restarted.instance, "Gain")->getValue(), gainSetting);
    EXPECT_FLOAT_EQ (parameterNamed (*restarted.instance, "Fault")->getValue(), 0.0f);

    prepare (*restarted.instance, 2, 48000.0, block, true);
    const auto input = testSignal (2, block * 8);
    const auto out = render (*restarted.instance, input, block);
    EXPECT_EQ (restarted.instance->getLatencySamples(), latency);
    EXPECT_LT (differenceFromDelayed (out, input, latency, gainAt (gainSetting), 0, out.getNumSamples()), 1.0e-6f);
}
} // namespace

TEST (RemoteFailure, ACrashCostsOnlyThePlugin)
{
    struct Case
    {
        const char* what;
        FaultKind fault;
        int atBlock;
        const char* signalText;
    };

    for (const auto& c : { Case { "a segfault in the first process call", FaultKind::crashInProcess, 1, "Segmentation fault" },
                           Case { "a segfault in the 50th process call", FaultKind::crashInProcess, 50, "Segmentation fault" },
                           Case { "an abort in process", FaultKind::abortInProcess, 3, "Aborted" },
                           Case { "a segfault in prepare", FaultKind::crashInPrepare, 1, "Segmentation fault" },
                           Case { "a segfault in restore", FaultKind::crashInRestore, 1, "Segmentation fault" } })
    {
        SCOPED_TRACE (c.what);
        const auto shmBefore = sharedMemoryFiles();
        Playing rig;
        ASSERT_NE (rig.instance, nullptr) << rig.error;
        EXPECT_GT (sharedMemoryMappings(), 0) << "the helper's memory is seen while it lives";
        auto& instance = *rig.instance;
        const auto pid = rig.helper->getProcessId();
        std::atomic<int> deaths { 0 };
        rig.helper->onDeath ([&]
                             { ++deaths; });

        setFault (instance, c.fault, c.atBlock);
        const auto input = testSignal (2, block * (c.atBlock + 8));
        int diedInBlock = -1;

        // As in process, the plug-in hears of a value with its next block.
        if (c.fault == FaultKind::crashInPrepare || c.fault == FaultKind::crashInRestore)
            render (instance, testSignal (2, block), block);

        if (c.fault == FaultKind::crashInPrepare)
            prepare (instance, 2, 48000.0, block, true);

        if (c.fault == FaultKind::crashInRestore)
            instance.setStateInformation (rig.kept.getData(), (int) rig.kept.getSize());

        // Offline: each block waits for the helper, or for its death.
        const auto out = render (instance, input, block, [&] (int index)
                                 {
                                     if (diedInBlock < 0 && ! rig.helper->isAlive())
                                         diedInBlock = index - 1; });

        ASSERT_FALSE (rig.helper->isAlive());
        EXPECT_EQ (rig.helper->getFailure(), RemoteFailure::crashed);
        EXPECT_TRUE (rig.helper->getFailureText().contains (c.signalText)) << rig.helper->getFailureText();
        EXPECT_TRUE (waitUntil ([&]
                                { return deaths.load() == 1; }));
        EXPECT_TRUE (processGone (pid));

        // The audio goes on, latency-aligned: processed up to the crash, the input after it.
        const auto firstUnprocessed = c.fault == FaultKind::crashInProcess || c.fault == FaultKind::abortInProcess ? (c.atBlock - 1) * block : 0;
        EXPECT_EQ (diedInBlock < 0 ? 0 : diedInBlock * block, firstUnprocessed);
        // (The first `latency` samples still hold the blocks played before.)
        EXPECT_LT (differenceFromDelayed (out, input, latency, gainAt (gainSetting), latency, firstUnprocessed), 1.0e-6f);
        EXPECT_LT (differenceFromDelayed (out, input, latency, 1.0f, juce::jmax (latency, firstUnprocessed), out.getNumSamples()), 1.0e-6f);
        EXPECT_EQ (instance.getLatencySamples(), latency);

        // The proxies keep their values; a save gives what was kept.
        EXPECT_FLOAT_EQ (parameterNamed (instance, "Gain")->getValue(), gainSetting);
        juce::MemoryBlock saved;
        instance.getStateInformation (saved);
        EXPECT_EQ (saved, rig.kept);

        expectRestartBringsItBack (saved);
        rig.instance.reset();
        rig.helper.reset();
        EXPECT_EQ (sharedMemoryFiles(), shmBefore);
        EXPECT_EQ (sharedMemoryMappings(), 0) << "the memory outlived both processes";
    }
}

TEST (RemoteFailure, ACrashWhileCreatingFailsTheLoadOnly)
{
    auto description = faultFixture();
    description.fileOrIdentifier = faultFixturePath ("Fixture Fault Start").getFullPathName();
    description.name = "Fixture Fault Start";

    RemoteRig rig;
    EXPECT_FALSE (rig.start (description));
    EXPECT_EQ (rig.instance, nullptr);
    ASSERT_NE (rig.helper, nullptr);
    EXPECT_FALSE (rig.helper->isAlive());
    EXPECT_EQ (rig.helper->getFailure(), RemoteFailure::crashed);
    EXPECT_TRUE (rig.error.contains ("crashed")) << rig.error;
    EXPECT_TRUE (rig.error.contains ("while loading")) << rig.error;

    RemoteRig next;
    EXPECT_TRUE (next.start (faultFixture())) << next.error;
}

// A hang in process: the blocks go out late, as the delayed input, no new block is handed
// over, and after the set number of late blocks in a row the helper is killed.
TEST (RemoteFailure, AHangInProcessIsNoticedAndKilled)
{
    auto options = helperOptions();
    options.lateBlocksBeforeHang = 8;
    options.hangAfterMs = 0;
    Playing rig (options, false);
    ASSERT_NE (rig.instance, nullptr) << rig.error;
    auto& instance = *rig.instance;
    const auto pid = rig.helper->getProcessId();
    const auto lateBefore = instance.getLateBlocks();

    setFault (instance, FaultKind::hangInProcess, 1);
    const auto input = testSignal (2, block * 12);
    std::uint32_t requestsWhileHung = 0;
    const auto out = render (instance, input, block, [&] (int index)
                             {
                                 if (index == 1)
                                     requestsWhileHung = instance.cell().request.load(); });

    EXPECT_EQ (instance.cell().request.load(), requestsWhileHung);
    EXPECT_GE (instance.getLateBlocks() - lateBefore, 8u);
    EXPECT_LT (differenceFromDelayed (out, input, latency, 1.0f, latency, out.getNumSamples()), 1.0e-6f);

    ASSERT_TRUE (waitUntil ([&]
                            { return ! rig.helper->isAlive(); }));
    EXPECT_EQ (rig.helper->getFailure(), RemoteFailure::hung);
    EXPECT_TRUE (waitUntil ([&]
                            { return processGone (pid); }));

    juce::MemoryBlock saved;
    instance.getStateInformation (saved);
    EXPECT_EQ (saved, rig.kept);
    expectRestartBringsItBack (saved);
}

// A call past its timeout is a hang too: the slow fixture names a value only once its
// latch is opened, which this test never does.
TEST (RemoteFailure, AControlCallPastItsTimeoutKillsTheHelper)
{
    FifoLatch text (fixture::textLatch); // the helper inherits it
    auto options = helperOptions();
    options.textTimeoutMs = 50;
    RemoteRig rig;
    ASSERT_TRUE (rig.start (describeVst3 (fixturePath ("Fixture Slow")), options)) << rig.error;
    const auto pid = rig.helper->getProcessId();
    auto* slow = parameterNamed (*rig.instance, "Slow");
    ASSERT_NE (slow, nullptr);

    EXPECT_EQ (slow->getText (0.5f, 16), "0.50"); // the fallback text
    EXPECT_FALSE (rig.helper->isAlive());
    EXPECT_EQ (rig.helper->getFailure(), RemoteFailure::hung);
    EXPECT_TRUE (waitUntil ([&]
                            { return processGone (pid); }));
}

TEST (RemoteFailure, AHelperThatWritesGarbageIsTakenForCrashed)
{
    auto options = helperOptions();
    options.helper = juce::File (VARNEL_GARBAGE_HELPER_PATH);
    options.startTimeoutMs = 2000;
    options.loadTimeoutMs = 2000;

    for (const auto* mode : { "hello", "reply", "oversize", "sequence", "trailing", "close" })
    {
        SCOPED_TRACE (mode);
        setenv ("VARNEL_GARBAGE_MODE", mode, 1);
        RemoteRig rig;
        EXPECT_FALSE (rig.start (faultFixture(), options));
        EXPECT_FALSE (rig.error.isEmpty());

        if (juce::String (mode) == "hello")
        {
            EXPECT_EQ (rig.helper, nullptr);
            continue;
        }

        ASSERT_NE (rig.helper, nullptr);
        EXPECT_FALSE (rig.helper->isAlive());
        EXPECT_EQ (rig.helper->getFailure(), RemoteFailure::garbage) << rig.helper->getFailureText();
        const auto pid = rig.helper->getProcessId();
        EXPECT_TRUE (waitUntil ([&]
                                { return processGone (pid); }));
    }

    unsetenv ("VARNEL_GARBAGE_MODE");
}

TEST (RemoteFailure, AHelperThatCannotStartFailsCleanly)
{
    const juce::TemporaryFile notExecutable;
    notExecutable.getFile().replaceWithText ("#!/bin/sh\n");

    struct Case
    {
        const char* what;
        juce::File helper;
        const char* says;
    };

    for (const auto& c : { Case { "missing", juce::File ("/nonexistent/varnel-helper"), "missing" },
                           Case { "a folder", juce::File ("/tmp"), "missing" },
                           Case { "not executable", notExecutable.getFile(), "cannot be run" },
                           Case { "a program that is no helper", juce::File ("/bin/true"), "failed to start" } })
    {
        SCOPED_TRACE (c.what);
        auto options = helperOptions();
        options.helper = c.helper;
        juce::String error;
        EXPECT_EQ (RemotePlugin::start (options, error), nullptr);
        EXPECT_TRUE (error.contains (c.says)) << error;
    }
}

// dlopen of a FIFO never returns: the helper refuses it before opening, and stays.
TEST (RemoteFailure, APluginFileThatIsNotARegularFileIsRefused)
{
    const juce::TemporaryFile folder;
    const auto bundle = folder.getFile().getChildFile ("Fifo.vst3");
    const auto binaryFolder = bundle.getChildFile ("Contents/x86_64-linux");
    ASSERT_TRUE (binaryFolder.createDirectory());
    ASSERT_EQ (mkfifo (binaryFolder.getChildFile ("Fifo.so").getFullPathName().toRawUTF8(), 0600), 0);

    auto description = faultFixture();
    description.fileOrIdentifier = bundle.getFullPathName();
    RemoteRig rig;
    EXPECT_FALSE (rig.start (description));
    EXPECT_TRUE (rig.error.contains ("not a regular file")) << rig.error;
    ASSERT_NE (rig.helper, nullptr);
    EXPECT_TRUE (rig.helper->isAlive());
    bundle.getParentDirectory().deleteRecursively();
}

TEST (RemoteFailure, TheSharedMemoryIsNoFile)
{
    const auto before = sharedMemoryFiles();
    Playing rig;
    ASSERT_NE (rig.instance, nullptr) << rig.error;
    EXPECT_EQ (sharedMemoryFiles(), before);

    // Whatever crashes, nothing can be left behind: the memory has no name.
    char link[256] {};
    const auto path = "/proc/" + std::to_string (rig.helper->getProcessId()) + "/fd/4";
    ASSERT_GT (readlink (path.c_str(), link, sizeof (link) - 1), 0);
    EXPECT_TRUE (juce::String (link).startsWith ("/memfd:varnel-remote")) << link;
    ::kill (rig.helper->getProcessId(), SIGKILL);
    EXPECT_TRUE (waitUntil ([&]
                            { return ! rig.helper->isAlive(); }));
    EXPECT_EQ (sharedMemoryFiles(), before);
}
} // namespace varnel::test
