// The benchmark and picture hooks: read from the environment once, and the plug-in
// asked for at start, unless a choice came first.
#include "support/Hosting.h"
#include "ProcessorRig.h"
#include "fixtures/FixtureDescription.h"
#include "fixtures/FixturePaths.h"
#include "processor/StartupHooks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <iostream>
#include <map>
#include <thread>

using namespace varnel;

using varnel::Mode;
using varnel::StartupHooks;

namespace
{
using varnel::test::installed;
// Whatever readWith has to clear. A variable that fromEnvironment reads but this list lacks would
// leak from the shell that runs the tests into every case.
constexpr const char* kVariables[] = { "VARNEL_BENCH_HOSTED", "VARNEL_BENCH_MODE", "VARNEL_BENCH_MS",
                                       "VARNEL_BENCH_LISTEN", "VARNEL_BENCH_MENU", "VARNEL_BENCH_PROCESS", "VARNEL_BENCH_HOSTED_STATE",
                                       "KORRIN_SNAP_SHORTCUTS" };

/** Exactly the given variables set, for the reading only. */
StartupHooks readWith (const std::map<std::string, const char*>& set)
{
    // Cleared before as well as after: the first pass removes what the shell had set, the last
    // keeps one case's values from reaching the next reading or another test.
    for (const auto* name : kVariables)
        unsetenv (name);

    for (const auto& [name, value] : set)
        setenv (name.c_str(), value, 1);

    // Has to come between the setting and the clearing. The tests look at the result after the
    // variables are gone, so the hooks must hold values of their own.
    auto hooks = StartupHooks::fromEnvironment();

    for (const auto* name : kVariables)
        unsetenv (name);

    return hooks;
}

TEST (StartupHooks, ReadFromTheEnvironmentAsTheToolsSetThem)
{
    const auto none = readWith ({});
    EXPECT_TRUE (none.hostedPlugin.isEmpty());
    EXPECT_EQ (none.hostedMode, Mode::stereo);
    // These settings are optional values, so that "not asked for" stays distinct from a request
    // for 0 or false.
    EXPECT_FALSE (none.ms.has_value());
    EXPECT_FALSE (none.listen.has_value());
    EXPECT_TRUE (none.catalogueDumpPath.isEmpty());
    EXPECT_FALSE (none.showShortcuts);
    EXPECT_FALSE (none.ownProcess.has_value());

    const auto all = readWith ({ { "VARNEL_BENCH_HOSTED", "urn:x" }, { "VARNEL_BENCH_MODE", "dual" }, { "VARNEL_BENCH_MS", "0" }, { "VARNEL_BENCH_LISTEN", "2" }, { "VARNEL_BENCH_MENU", "menu.txt" }, { "KORRIN_SNAP_SHORTCUTS", "1" } });
    EXPECT_EQ (all.hostedPlugin, "urn:x");
    EXPECT_EQ (all.hostedMode, Mode::dualMono);
    // A "0" counts as set: the optional holds 0 here, where the reading without variables left it
    // empty.
    EXPECT_EQ (all.ms, 0);
    EXPECT_EQ (all.listen, 2);
    EXPECT_EQ (all.catalogueDumpPath, "menu.txt");
    EXPECT_TRUE (all.showShortcuts);

    struct Case
    {
        const char* variable;
        const char* value;
        // A predicate rather than an expected value, since the rows look at fields of different
        // types.
        std::function<bool (const StartupHooks&)> holds;
    };

    // Values outside the expected spelling. Words must match exactly: "Dual" leaves the mode at
    // stereo and "IN" leaves the process choice unset. Numbers are not checked: "abc" and an empty
    // value both count as set and read as 0, and -4 is passed on without a range check. An empty
    // shortcuts variable counts as off.
    const Case cases[] = {
        { "VARNEL_BENCH_MODE", "Dual", [] (const StartupHooks& h)
          { return h.hostedMode == Mode::stereo; } },
        { "VARNEL_BENCH_MS", "abc", [] (const StartupHooks& h)
          { return h.ms == 0; } },
        { "VARNEL_BENCH_MS", "", [] (const StartupHooks& h)
          { return h.ms == 0; } },
        { "VARNEL_BENCH_LISTEN", "-4", [] (const StartupHooks& h)
          { return h.listen == -4; } },
        { "KORRIN_SNAP_SHORTCUTS", "", [] (const StartupHooks& h)
          { return ! h.showShortcuts; } },
        { "VARNEL_BENCH_PROCESS", "own", [] (const StartupHooks& h)
          { return h.ownProcess == true; } },
        { "VARNEL_BENCH_PROCESS", "in", [] (const StartupHooks& h)
          { return h.ownProcess == false; } },
        { "VARNEL_BENCH_PROCESS", "IN", [] (const StartupHooks& h)
          { return ! h.ownProcess.has_value(); } },
    };

    for (const auto& c : cases)
        EXPECT_TRUE (c.holds (readWith ({ { c.variable, c.value } }))) << c.variable << "=\"" << c.value << "\"";

    // The format follows from what is named: only an existing bundle is a VST3.
    const auto bundle = varnel::test::fixturePath ("Fixture Gain");
    // The bundle is found from the path alone. A path ending in .vst3 that does not exist gives
    // nullopt, just as a URI or an empty name does.
    EXPECT_EQ (readWith ({ { "VARNEL_BENCH_HOSTED", bundle.getFullPathName().toRawUTF8() } }).hostedVst3Bundle(), bundle);
    EXPECT_EQ (readWith ({ { "VARNEL_BENCH_HOSTED", "/nowhere/Gone.vst3" } }).hostedVst3Bundle(), std::nullopt);
    EXPECT_EQ (readWith ({ { "VARNEL_BENCH_HOSTED", "urn:x" } }).hostedVst3Bundle(), std::nullopt);
    EXPECT_EQ (none.hostedVst3Bundle(), std::nullopt);

    // A new plug-in takes the setting asked for; a saved setup still decides for itself.
    for (const bool own : { false, true })
    {
        // Only the process choice is set, so the processor has no plug-in to load and its answer
        // comes from the hooks alone.
        StartupHooks asked;
        asked.ownProcess = own;
        EXPECT_EQ (VarnelProcessor (asked).runsInOwnProcess(), own);
    }
}

// The hooks ask for one plug-in, and each case makes its own choice straight after construction,
// before the message loop has run. What the processor holds at the end shows which of the two won.
TEST (StartupHooks, ThePluginAskedForLoadsAtStartUnlessAChoiceCameFirst)
{
    // An identifier nothing is installed under: its load ends as a failure that names it.
    auto hooks = varnel::test::processHooks();
    // With this identifier the load cannot succeed, yet the processor still counts as having a
    // plug-in chosen: the first case expects its name together with 0 instances.
    hooks.hostedPlugin = "urn:varnel:test:nothing-installed";

    struct Case
    {
        const char* what;
        std::function<void (VarnelProcessor&)> first;
        // Empty where no plug-in may be left, which is how the check below reads a processor
        // without one.
        juce::String chosen;
        int instances;
    };

    const Case cases[] = {
        { "nothing else", [] (VarnelProcessor&) {}, hooks.hostedPlugin, 0 },
        { "a plug-in chosen", [] (VarnelProcessor& p)
          { p.loadPlugin (varnel::test::fixture ("Fixture Gain"), Mode::stereo, {}, {}, false); },
          "Fixture Gain", 1 },
        { "the plug-in removed", [] (VarnelProcessor& p)
          { p.removePlugin(); },
          {},
          0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        varnel::test::ProcessorRig rig (hooks);
        auto& p = *rig.processor;
        c.first (p);
        // Messages queued by the constructor or by the case's own choice get to run before the
        // wait begins.
        varnel::test::pumpFor (100);
        ASSERT_TRUE (varnel::test::waitForLoad (p));
        // A start load that came late would replace the case's choice during this time and so fail
        // the checks below.
        varnel::test::pumpFor (100);

        // The description is only asked for while a plug-in is chosen; after removePlugin the
        // comparison is between two empty strings.
        EXPECT_EQ (p.hasPlugin() ? p.getChosenDescription().name : juce::String(), c.chosen);
        EXPECT_EQ (p.getNumInstances(), c.instances) << p.getStatusText();
    }
}

// The stereo plug-in is hosted as one instance, the mono one as a pair in Dual mono, so that a
// restore is tested with one instance and with two.
constexpr const char* kLimiterStereo = "http://lsp-plug.in/plugins/lv2/limiter_stereo";
constexpr const char* kLimiterMono = "http://lsp-plug.in/plugins/lv2/limiter_mono";

// Can give null for an instance without such a parameter, so both callers check before they use
// it.
juce::AudioProcessorParameter* lookahead (juce::AudioPluginInstance* instance)
{
    return varnel::test::parameterNamed (instance, "Lookahead");
}

/** A project that saved the limiter in a mode with a lookahead away from its default. */
juce::MemoryBlock savedProject (const char* uri, Mode mode, float lookaheadValue)
{
    // A rig of its own, gone again before the processor under test is made, so the returned block
    // is all that passes between the two.
    varnel::test::ProcessorRig rig;
    auto& p = *rig.processor;
    rig.prepare();

    // An empty block stands for a failed load; the caller asserts on it before it goes on.
    if (! varnel::test::loadAndWait (p, varnel::test::describeByIdentifier ("LV2", uri), mode))
        return {};

    // Every instance gets the value, so in Dual mono both slots have something to restore. The
    // value is the normalised one, from 0 to 1.
    for (int slot = 0; slot < p.getNumInstances(); ++slot)
        if (auto* param = lookahead (p.getInstance (slot)))
            param->setValue (lookaheadValue);

    // An LV2 plug-in's saved state takes a parameter only once it has run.
    rig.run (varnel::test::makeStereoSignal (1024));
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

/** Runs a call on a thread of the host's while the message loop keeps running. */
void onHostThread (const std::function<void()>& call)
{
    // The flag, not the join, is what ends the wait. Joining at once would stop the message loop,
    // and a call that needs the message thread to answer would then never return.
    std::atomic<bool> done { false };
    std::thread thread ([&]
                        {
                            call();
                            done = true; });
    varnel::test::pumpUntil ([&]
                             { return done.load(); },
                             60000);
    // Follows the flag, so it normally has only the thread's exit left to wait for. It also
    // guarantees that whatever the call captured by reference is no longer in use when this
    // function returns.
    thread.join();
}

TEST (StartupHooks, ASavedStateWinsOverThePluginAskedForAtStart)
{
    // The table needs both plug-ins, so the whole test is skipped if either is missing.
    if (! installed (kLimiterStereo) || ! installed (kLimiterMono))
        GTEST_SKIP() << "lsp-plugins-lv2 is not installed";

    // Has to differ from the plug-in's default, or a freshly loaded instance would pass for a
    // restored one.
    constexpr float saved = 0.8f;

    struct Case
    {
        const char* uri;
        Mode mode;
        bool fromHostThread; // the project handed over on a host's thread, or on the message thread
    };

    const Case cases[] = {
        { kLimiterStereo, Mode::stereo, false },
        { kLimiterStereo, Mode::stereo, true },
        { kLimiterMono, Mode::dualMono, false },
        { kLimiterMono, Mode::dualMono, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.uri) + (c.fromHostThread ? ", from a host thread" : ", on the message thread"));
        const auto project = savedProject (c.uri, c.mode, saved);
        ASSERT_FALSE (project.isEmpty());

        auto hooks = varnel::test::processHooks();
        // The hooks ask for the very plug-in and mode the project holds. Name and instance count
        // would be the same whichever came last, so only the lookahead value tells the restored
        // state from a fresh start load.
        hooks.hostedPlugin = c.uri;
        hooks.hostedMode = c.mode;
        varnel::test::ProcessorRig rig (hooks);
        auto& p = *rig.processor;

        const auto restore = [&]
        { p.setStateInformation (project.getData(), (int) project.getSize()); };

        if (c.fromHostThread)
            onHostThread (restore);
        else
            restore();

        // Prepared only after the restore, so the state arrives at a processor that has not yet
        // been given a sample rate by the rig.
        rig.prepare();
        ASSERT_TRUE (varnel::test::waitForLoad (p));
        // Whatever was queued behind the restore runs before the settings are read.
        varnel::test::pumpFor (200);
        // Stops the case on a wrong count; with no instances the loop below would check nothing
        // and pass.
        ASSERT_EQ (p.getNumInstances(), varnel::instancesFor (c.mode)) << p.getStatusText();

        for (int slot = 0; slot < p.getNumInstances(); ++slot)
        {
            auto* param = lookahead (p.getInstance (slot));
            ASSERT_NE (param, nullptr);
            // The tolerance leaves room for rounding on the way through the plug-in's saved state.
            EXPECT_NEAR (param->getValue(), saved, 1e-3f) << "slot " << slot;
        }
    }
}

// There is deliberately no pumping or waiting between the constructor and the instance count: the
// count is taken on the creating thread as soon as the constructor returns. A load that was merely
// queued would show as too few instances.
TEST (StartupHooks, ThePluginAskedForIsHostedWhenTheConstructorReturns)
{
    constexpr const char* sc4 = "http://plugin.org.uk/swh-plugins/sc4";
    const auto gain = varnel::test::fixturePath ("Fixture Gain");
    const auto zamCompX2 = juce::File ("/usr/lib/vst3/ZamCompX2.vst3");

    struct Case
    {
        const char* what;
        juce::String asked;
        Mode mode;
        bool fromHostThread; // a VST3 host creates the plug-in on a thread of its own
        // What the chosen description must hold, which can differ from what was asked: the
        // relative path must come back as the bundle's full path.
        juce::String format, file;
        // Worked out while the table is built, so that a missing plug-in leaves out its own rows
        // only.
        bool available;
    };

    const Case cases[] = {
        { "an LV2 URI", sc4, Mode::stereo, false, "LV2", sc4, installed (sc4) },
        { "an LV2 URI, on a host thread", sc4, Mode::stereo, true, "LV2", sc4, installed (sc4) },
        { "an LV2 URI in Dual mono, on a host thread", kLimiterMono, Mode::dualMono, true, "LV2", kLimiterMono, installed (kLimiterMono) },
        { "a VST3 bundle", gain.getFullPathName(), Mode::stereo, false, "VST3", gain.getFullPathName(), true },
        { "a VST3 bundle in Dual mono, on a host thread", gain.getFullPathName(), Mode::dualMono, true, "VST3", gain.getFullPathName(), true },
        { "a VST3 bundle's relative path", gain.getRelativePathFrom (juce::File::getCurrentWorkingDirectory()), Mode::stereo, false, "VST3", gain.getFullPathName(), true },
        { "zam-plugins' ZamCompX2, on a host thread", zamCompX2.getFullPathName(), Mode::stereo, true, "VST3", zamCompX2.getFullPathName(), zamCompX2.exists() },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);

        if (! c.available)
        {
            std::cout << "skipped: " << c.asked << " is not installed (tools/packages.sh installs it)\n";
            // GTEST_SKIP would return from the whole test and drop the remaining rows with it.
            continue;
        }

        auto hooks = varnel::test::processHooks();
        hooks.hostedPlugin = c.asked;
        hooks.hostedMode = c.mode;
        std::unique_ptr<VarnelProcessor> p;
        // No real count is negative, so -1 would show that the line after the constructor never
        // ran.
        int instancesWhenCreated = -1;
        const auto create = [&]
        {
            // Written on the host thread in some rows, but read here only after onHostThread has
            // joined it, so the pointer needs no lock.
            p = std::make_unique<VarnelProcessor> (hooks);
            instancesWhenCreated = p->getNumInstances();
        };

        if (c.fromHostThread)
            onHostThread (create);
        else
            create();

        EXPECT_EQ (instancesWhenCreated, varnel::instancesFor (c.mode)) << p->getStatusText();
        EXPECT_EQ (p->getMode(), c.mode);
        EXPECT_EQ (p->getChosenDescription().pluginFormatName, c.format);
        EXPECT_EQ (p->getChosenDescription().fileOrIdentifier, c.file);
        EXPECT_TRUE (p->getProxy (0, 0).hasTarget()) << "the proxies are mapped";
        // Destroyed on the thread that runs the message loop, even where another thread created
        // it, and before the next row makes its own.
        p.reset();
    }
}
TEST (StartupHooks, TheStateAskedForAtStartIsReadFromItsFile)
{
    const auto file = juce::File::createTempFile (".state");
    // 24 is the length of the text without its terminating zero.
    const juce::MemoryBlock state ("a hosted plug-in's state", 24);
    ASSERT_TRUE (file.replaceWithData (state.getData(), state.getSize()));
    EXPECT_TRUE (readWith ({ { "VARNEL_BENCH_HOSTED_STATE", file.getFullPathName().toRawUTF8() } }).hostedState == state);
    // A file that cannot be found gives an empty state, the same as no variable at all, so the
    // hooks do not report the difference.
    EXPECT_TRUE (readWith ({ { "VARNEL_BENCH_HOSTED_STATE", "/nowhere/gone.state" } }).hostedState.isEmpty());
    EXPECT_TRUE (readWith ({}).hostedState.isEmpty());
    file.deleteFile();
}
} // namespace
