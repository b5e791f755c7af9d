// The hosted instances reached from the threads a host really uses: saves, restores,
// preparation, value traffic and tail queries away from the message thread.
#include "ProcessorRig.h"
#include "fixtures/FixtureDescription.h"
#include "fixtures/FixtureLatch.h"
#include "fixtures/FixturePaths.h"
#include "fixtures/FixtureVariants.h"
#include "processor/SharedLv2Format.h"
#include "support/FifoLatch.h"
#include "support/Hosting.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <thread>

using varnel::ProxyParam;
using varnel::VarnelProcessor;

using varnel::test::describeByIdentifier;
using varnel::test::describeVst3;
using varnel::test::fixture;
using varnel::test::fixturePath;
using varnel::test::loadAndWait;
using varnel::test::ProcessorRig;
using varnel::test::pumpFor;
using varnel::test::pumpUntil;

namespace
{
/** Runs a body on a thread of its own while the message loop keeps running here, as a
    host's thread whose calls may need the message thread. */
void onHostThread (const std::function<void()>& body)
{
    // The body may call into the message thread, which is this one, so joining at once could leave
    // both threads waiting for each other. The loop runs until the body has ended, and only then
    // comes the join. Since the thread is joined before the return, a body may capture the
    // caller's locals by reference, and what it wrote can be read afterwards without atomics.
    std::atomic<bool> done { false };
    std::thread thread ([&]
                        {
                            body();
                            done = true; });
    pumpUntil ([&]
               { return done.load(); },
               60000);
    thread.join();
}

// Looks the parameter up in the hosted instance itself, past the proxies, so that a test can
// change or read the plug-in directly. The slot must hold an instance.
juce::AudioProcessorParameter& hostedParameter (VarnelProcessor& p, int slot, const juce::String& name)
{
    for (auto* param : p.getInstance (slot)->getParameters())
        if (param->getName (100) == name)
            return *param;

    // Marks the test as failed but lets it go on. A reference has to refer to something, so the
    // first parameter stands in.
    ADD_FAILURE() << "no parameter " << name;
    return *p.getInstance (slot)->getParameters()[0];
}

TEST (HostThreads, RestoreOfTheHostedPluginFromAHostThreadIsDoneWhenItReturns)
{
    for (const auto mode : { varnel::Mode::stereo, varnel::Mode::dualMono })
    {
        SCOPED_TRACE (mode == varnel::Mode::dualMono ? "Dual mono" : "Stereo");
        ProcessorRig rig;
        rig.prepare();
        auto& p = *rig.processor;
        ASSERT_TRUE (loadAndWait (p, fixture ("Fixture Gain"), mode));

        // The last instance of the mode: slot 0 in Stereo and slot 1 in Dual mono. There the
        // second instance is the one checked, so a restore that reached only the first would show.
        const auto lastSlot = varnel::instancesFor (mode) - 1;
        auto& gain = hostedParameter (p, lastSlot, "Gain");
        // The plug-in turns the text into its normalised value, so the test need not know the
        // range of the gain.
        gain.setValue (gain.getValueForText ("-6"));
        const auto saved = gain.getValue();
        juce::MemoryBlock block;
        p.getStateInformation (block);
        // Moves away from the saved value, so that only a restore can bring it back.
        gain.setValue (gain.getValueForText ("0"));

        // Kept to tell a restore into the living instance from one that loads the plug-in again.
        auto* instanceBefore = p.getInstance (0);
        auto& proxy = p.getProxy (lastSlot, 0);
        // Start values that no restore would leave behind, so a body that never ran cannot pass.
        float readAfterRestore = -1.0f;
        juce::String statusAfterRestore = "unread";

        onHostThread ([&]
                      {
                          p.setStateInformation (block.getData(), (int) block.getSize());
                          // Read on the host's thread as soon as the call returns. Finishing the
                          // restore later on the message thread would be too late for a host that
                          // reads the values straight away.
                          readAfterRestore = proxy.getValue();
                          statusAfterRestore = p.getStatusText(); });

        EXPECT_FLOAT_EQ (readAfterRestore, saved);
        EXPECT_EQ (statusAfterRestore, "");
        // Gives work still queued for the message thread time to run: it must neither replace the
        // instance nor change the value again.
        pumpFor (200);
        EXPECT_EQ (p.getInstance (0), instanceBefore) << "the same plug-in was loaded again";
        EXPECT_FLOAT_EQ (proxy.getValue(), saved);
    }
}

TEST (HostThreads, RestoreNamingAnotherPluginLoadsIt)
{
    ProcessorRig rig;
    rig.prepare();
    auto& p = *rig.processor;
    ASSERT_TRUE (loadAndWait (p, fixture ("Fixture Many"), varnel::Mode::stereo));
    // The state of one plug-in is kept while another is loaded, so the restore names a plug-in
    // other than the one now in place.
    juce::MemoryBlock many;
    p.getStateInformation (many);
    ASSERT_TRUE (loadAndWait (p, fixture ("Fixture Gain"), varnel::Mode::stereo));

    onHostThread ([&]
                  { p.setStateInformation (many.getData(), (int) many.getSize()); });

    // The load starts on the message thread after the call returns.
    ASSERT_TRUE (pumpUntil ([&]
                            { return p.getChosenDescription().name == "Fixture Many"; }));
    ASSERT_TRUE (varnel::test::waitForLoad (p));
    EXPECT_EQ (p.getChosenDescription().name, "Fixture Many");
    EXPECT_EQ (p.getInstance (0)->getParameters().size(), varnel::fixture::manyParameters + 1);
}

// Three threads take part. The message thread is held inside the plug-in's constructor by a latch,
// the host thread waits for that moment, and a third thread does the save. The save must finish
// while the latch is still closed, and its block must describe the plug-in being loaded, not the
// one before it.
TEST (HostThreads, SaveDuringASlowLoadDoesNotWaitAndHoldsThePendingPlugin)
{
    for (const auto mode : { varnel::Mode::stereo, varnel::Mode::dualMono })
    {
        SCOPED_TRACE (mode == varnel::Mode::dualMono ? "Dual mono" : "Stereo");
        ProcessorRig rig;
        rig.prepare();
        auto& p = *rig.processor;
        // Real state bytes from another fixture, recognisable in the saved block later. EXPECT is
        // used because ASSERT cannot return from a lambda that gives back a value.
        const auto gainState = [&]
        {
            EXPECT_TRUE (loadAndWait (p, fixture ("Fixture Gain"), varnel::Mode::stereo));
            juce::MemoryBlock b;
            p.getInstance (0)->getStateInformation (b);
            return b;
        }();

        // Described first: scanning a bundle creates the plug-in too.
        const auto slow = fixture ("Fixture Slow");
        // The message thread stays inside the fixture's constructor until the host has saved.
        varnel::test::FifoLatch creation (varnel::fixture::creationLatch);
        // Only asks for the load; the message loop run by waitForLoad below is what carries it
        // into the constructor.
        p.loadPlugin (slow, mode, gainState, {}, false);

        std::atomic<bool> reached { false }, saved { false };
        juce::MemoryBlock block;
        std::thread host ([&]
                          {
                              reached = creation.waitUntilReached();
                              // On a thread of its own, so that the host thread stays free to open
                              // the latch even when the save is stuck.
                              std::thread save ([&]
                                                {
                                                    p.getStateInformation (block);
                                                    saved = true; });

                              // A save that waits for the load would wait for ever: let go after a while.
                              for (int i = 0; i < 20000 && ! saved; ++i)
                                  std::this_thread::sleep_for (std::chrono::milliseconds (1));

                              // Noted before the latch opens, because a save that had been waiting
                              // would finish soon after and look the same.
                              const auto savedWhileHeld = saved.load();
                              // The latch is opened before the join: a save waiting for the load
                              // can only end once the load goes on.
                              creation.open();
                              save.join();
                              // The save thread sets the flag whenever it ends, early or late, so
                              // the answer noted earlier is put back once that thread can no
                              // longer write.
                              saved = savedWhileHeld; });
        ASSERT_TRUE (varnel::test::waitForLoad (p, 60000));
        host.join();

        ASSERT_TRUE (reached.load()) << "the load never reached the fixture";
        EXPECT_TRUE (saved.load()) << "the save waited for the load";
        const auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
        ASSERT_NE (xml, nullptr);
        ASSERT_NE (xml->getChildByName ("PLUGIN"), nullptr);
        // The name and the mode are those of the pending load, although its instance did not exist
        // yet when the block was written.
        EXPECT_EQ (xml->getChildByName ("PLUGIN")->getStringAttribute ("name"), "Fixture Slow");
        EXPECT_EQ (xml->getIntAttribute ("mode"), varnel::modeIndex (mode));
        ASSERT_NE (xml->getChildByName ("STATE"), nullptr);
        // The state handed to loadPlugin has to come out unchanged, since no new instance was
        // there to be asked for its own.
        EXPECT_EQ (xml->getChildByName ("STATE")->getAllSubText().trim(), gainState.toBase64Encoding());
    }
}

// One thread sits in a text call held by the latch while another makes 1000 rounds of value calls
// through the same proxy. A third opens the latch, either when those are done or after about 20
// seconds.
TEST (HostThreads, AudioThreadValueCallsNeverWaitForASlowTextCall)
{
    // The text call stays inside the hosted plug-in until the value calls are done. Set
    // before the load, so that a helper process started for it has it too.
    varnel::test::FifoLatch text (varnel::fixture::textLatch);
    ProcessorRig rig;
    rig.prepare();
    auto& p = *rig.processor;
    ASSERT_TRUE (loadAndWait (p, fixture ("Fixture Slow"), varnel::Mode::stereo));
    auto& proxy = p.getProxy (0, 0);
    ASSERT_TRUE (proxy.hasTarget());
    std::atomic<bool> uiDone { false }, audioDone { false }, reached { false }, doneWhileHeld { false };
    std::thread hostUi ([&]
                        {
                            juce::ignoreUnused (proxy.getText (0.25f, 100));
                            uiDone = true; });

    std::atomic<int> valueCalls { 0 }, callsWhileHeld { 0 };
    std::thread audio ([&]
                       {
                           // Waits until the text call is inside the plug-in; value calls made
                           // earlier would prove nothing.
                           reached = text.waitUntilReached();

                           for (int i = 0; i < 1000; ++i)
                           {
                               // Steps through 0.0 to 0.9 and starts again, so successive calls
                               // carry different values.
                               proxy.setValue ((float) (i % 10) / 10.0f);
                               juce::ignoreUnused (proxy.getValue());
                               ++valueCalls;
                           }

                           audioDone = true; });

    // A value call that waits for the text would wait for ever: let go after a while.
    std::thread watchdog ([&]
                          {
                              for (int i = 0; i < 20000 && ! audioDone; ++i)
                                  std::this_thread::sleep_for (std::chrono::milliseconds (1));

                              // Both answers are noted before the latch opens. Afterwards value
                              // calls that had been waiting would finish as well, and the count
                              // would read 1000 either way.
                              doneWhileHeld = audioDone.load();
                              callsWhileHeld = valueCalls.load();
                              text.open(); });

    // Runs the message loop, because a text call may have to be answered on this thread.
    pumpUntil ([&]
               { return uiDone.load() && audioDone.load(); },
               60000);
    audio.join();
    watchdog.join();
    // The loop runs once more before the join, for a text call that still needs the message thread
    // to return.
    pumpUntil ([&]
               { return uiDone.load(); });
    hostUi.join();

    ASSERT_TRUE (reached.load()) << "the text call never reached the plug-in";
    EXPECT_TRUE (doneWhileHeld.load()) << "a value call waited for a text call ("
                                       << callsWhileHeld.load() << " of 1000 done while it was held)";
}

/** The first proxy whose target's text for a value is not the plain number a proxy
    falls back to, so that the two can be told apart. */
ProxyParam* proxyWithOwnText (VarnelProcessor& p, float value)
{
    // Looks only at proxies with a target. For 0.5 the fallback text is "0.50", so a plug-in that
    // writes exactly that is passed over. Called on the message thread, where the plug-in's own
    // text can be had. Null if no proxy will do.
    for (int index = 0; index < 128; ++index)
        if (auto& proxy = p.getProxy (0, index); proxy.hasTarget() && proxy.getText (value, 100) != juce::String (value, 2))
            return &proxy;

    return nullptr;
}

// The expected answers are taken on the message thread first. A host thread then asks the same
// questions while this thread either runs its loop or is kept busy, and must be answered in both
// cases: by the plug-in where it can be, by a plain number where it cannot.
TEST (HostThreads, TextsFromAHostThreadNeverTakeTheMessageThread)
{
    struct Case
    {
        const char* what;
        juce::PluginDescription plugin;
        bool messageThreadFree;
        // Whether the host thread should get the plug-in's text, as opposed to the proxy's
        // fallback.
        bool pluginsOwnText;
    };

    const auto fil4 = describeByIdentifier ("LV2", "http://gareus.org/oss/lv2/fil4#stereo");
    const Case cases[] = {
        // The framework's VST3 host asks the plug-in's controller on the message thread.
        { "VST3, message thread free", fixture ("Fixture Gain"), true, true },
        { "VST3, message thread busy: a plain number", fixture ("Fixture Gain"), false, false },
        // Its LV2 host reads the ports' metadata, on any thread.
        { "LV2, message thread free", fil4, true, true },
        { "LV2, message thread busy", fil4, false, true },
    };

    constexpr float value = 0.5f;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ProcessorRig rig;
        rig.prepare();
        auto& p = *rig.processor;
        ASSERT_TRUE (loadAndWait (p, c.plugin, varnel::Mode::stereo)) << p.getStatusText();
        auto* proxy = proxyWithOwnText (p, value);
        ASSERT_NE (proxy, nullptr);
        const auto ownText = proxy->getText (value, 100);
        const auto expectedText = c.pluginsOwnText ? ownText : juce::String (value, 2);
        // The fallback reads the number at the start of the text and limits it to 0 to 1: a text
        // starting with 3.5 gives 1, and one starting with -6 gives 0.
        const auto expectedValue = c.pluginsOwnText ? proxy->getValueForText (ownText) : juce::jlimit (0.0f, 1.0f, ownText.getFloatValue());

        juce::String text;
        float valueForText = -1.0f;
        std::atomic<bool> done { false };
        std::thread host ([&]
                          {
                              text = proxy->getText (value, 100);
                              valueForText = proxy->getValueForText (ownText);
                              done = true; });

        if (c.messageThreadFree)
        {
            pumpUntil ([&]
                       { return done.load(); },
                       20000);
        }
        else
        {
            // The message thread (this one) is busy until the host thread has its answers.
            const auto end = juce::Time::getMillisecondCounter() + 20000;

            // Yields without running the message loop, so anything posted to this thread stays
            // unanswered for as long as this goes on.
            while (! done && juce::Time::getMillisecondCounter() < end)
                std::this_thread::yield();
        }

        // Taken before the loop runs again, since that would free a call that had been waiting and
        // hide the wait.
        const auto answered = done.load();
        // A call given up by the host thread can still be queued here. It has to run while the
        // processor exists, and the next case should not start with the message thread marked as
        // busy.
        pumpUntil ([&]
                   { return done.load() && ! varnel::MessageThreadCall::messageThreadIsBusy(); });
        host.join();

        ASSERT_TRUE (answered) << "the text calls waited for the message thread";
        EXPECT_EQ (text, expectedText);
        EXPECT_FLOAT_EQ (valueForText, expectedValue);
        EXPECT_FALSE (varnel::MessageThreadCall::messageThreadIsBusy()) << "the late call ran once the message thread was free";
    }
}

TEST (HostThreads, TailIsAnsweredWhileAudioRuns)
{
    ProcessorRig rig;
    // Large blocks, so that the audio thread spends much of its time inside processBlock and the
    // queries below meet it there.
    rig.prepare (48000.0, 4096);
    auto& p = *rig.processor;
    ASSERT_TRUE (loadAndWait (p, fixture ("Fixture Slow"), varnel::Mode::stereo));

    std::atomic<bool> running { true };
    std::thread audio ([&]
                       {
                           auto buffer = varnel::test::makeStereoSignal (4096);
                           juce::MidiBuffer midi;

                           while (running)
                               p.processBlock (buffer, midi); });

    int wrong = 0;

    for (int i = 0; i < 2000; ++i)
    {
        if (p.getTailLengthSeconds() != varnel::fixture::slowTailSeconds)
            ++wrong;

        // Spreads the 2000 queries over at least 40 milliseconds, so that they fall at many
        // different points of a block.
        std::this_thread::sleep_for (std::chrono::microseconds (20));
    }

    // The flag has to fall before the join, as the audio thread's loop has no other end.
    running = false;
    audio.join();
    EXPECT_EQ (wrong, 0);
}

TEST (HostThreads, OfflineRenderNeverSkipsTheHostedPlugin)
{
    ProcessorRig rig;
    auto& p = *rig.processor;
    // Set before preparing, so the processor is already offline when it prepares and when the
    // first load comes.
    p.setNonRealtime (true);
    rig.prepare (48000.0, 64);

    juce::MemoryBlock quieter;
    ASSERT_TRUE (loadAndWait (p, fixture ("Fixture Gain"), varnel::Mode::stereo));
    auto& gain = hostedParameter (p, 0, "Gain");
    // -20 dB is a factor of 0.1. Each load below gets this state, so the expected output is the
    // same whichever instance is in place.
    gain.setValue (gain.getValueForText ("-20"));
    p.getInstance (0)->getStateInformation (quieter);

    std::atomic<bool> running { true };
    std::atomic<int> unprocessed { 0 }, blocks { 0 };
    std::thread render ([&]
                        {
                            juce::AudioBuffer<float> buffer (2, 64);
                            juce::MidiBuffer midi;

                            while (running)
                            {
                                // The block is processed in place, so the last output has to be
                                // cleared before a new impulse of 1.0 goes in at sample 10.
                                buffer.clear();
                                buffer.setSample (0, 10, 1.0f);
                                buffer.setSample (1, 10, 1.0f);
                                p.processBlock (buffer, midi);

                                // Between swaps every block passes one -20 dB instance.
                                if (std::abs (buffer.getSample (0, 10) - 0.1f) > 1.0e-3f)
                                    ++unprocessed;

                                ++blocks;
                            } });

    // Loads are asked for every few milliseconds without waiting for the one before, so swaps keep
    // falling among the blocks being rendered.
    for (int i = 0; i < 150; ++i)
    {
        p.loadPlugin (fixture ("Fixture Gain"), varnel::Mode::stereo, quieter, {}, true);
        pumpFor (2);
    }

    running = false;
    render.join();
    // Without a fair number of blocks, a count of zero unprocessed ones would say little.
    EXPECT_GT (blocks.load(), 100);
    EXPECT_EQ (unprocessed.load(), 0) << "of " << blocks.load() << " blocks";
}

TEST (HostThreads, HostThreadPreparesAndReleasesWhileLv2LoadsRun)
{
    constexpr const char* kFil4 = "http://gareus.org/oss/lv2/fil4#stereo";
    ProcessorRig rig;
    rig.prepare();
    auto& p = *rig.processor;
    const auto fil4 = describeByIdentifier ("LV2", kFil4);
    ASSERT_TRUE (loadAndWait (p, fil4, varnel::Mode::stereo));
    // One load before the threads start, so that a missing plug-in fails here and not as a
    // puzzling result of the race.
    ASSERT_EQ (p.getNumInstances(), 1) << p.getStatusText() << " (x42-plugins is part of the set-up)";

    std::atomic<bool> running { true }, stopped { false };
    std::atomic<int> rounds { 0 };
    std::thread control ([&]
                         {
                             while (running)
                             {
                                 // The rate alternates between 48000 and 44100, so each
                                 // preparation differs from the one before it.
                                 p.prepareToPlay (rounds % 2 == 0 ? 48000.0 : 44100.0, 256);
                                 p.releaseResources();
                                 ++rounds;
                             }

                             stopped = true; });

    // Loads go on until the host thread has prepared many times among them.
    for (int i = 0; i < 60 && (i < 6 || rounds < 20); ++i)
    {
        // The mode alternates, so loads also change the number of instances while the other thread
        // prepares and releases them. The last argument is true for loads 0, 3, 6 and so on, which
        // mixes it with both modes.
        p.loadPlugin (fil4, varnel::modeFromIndex (i % 2), {}, {}, i % 3 == 0);
        EXPECT_TRUE (varnel::test::waitForLoad (p));
    }

    running = false;
    // The message loop runs until the thread has left its loop, since a preparation still under
    // way may need this thread; a plain join could wait for ever.
    pumpUntil ([&]
               { return stopped.load(); });
    control.join();
    // The other thread's last act was to release, so the processor has to be prepared again before
    // audio is run.
    p.prepareToPlay (48000.0, 512);

    EXPECT_GE (rounds.load(), 20);
    EXPECT_EQ (p.getStatusText(), "");
    EXPECT_GE (p.getNumInstances(), 1);
    const auto out = rig.run (varnel::test::makeStereoSignal (4800));
    // The final check is that sound still comes through after all the rounds, not only that no
    // status was reported.
    EXPECT_GT (out.getMagnitude (0, 0, 4800), 0.01f);
}
} // namespace
