// The benchmark and picture hooks: read from the environment once, and the plug-in
// asked for at start, unless a choice came first.
#include "ProcessorRig.h"
#include "fixtures/FixtureDescription.h"
#include "processor/StartupHooks.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

using varnel::Mode;
using varnel::StartupHooks;

namespace
{
// Every variable these tests set must be listed here, since the reading clears exactly these names
// before and after.
constexpr const char* kVariables[] = { "VARNEL_BENCH_HOSTED", "VARNEL_BENCH_MODE", "VARNEL_BENCH_MS",
                                       "VARNEL_BENCH_LISTEN", "VARNEL_BENCH_MENU", "KORRIN_SNAP_SHORTCUTS" };

/** Exactly the given variables set, for the reading only. */
StartupHooks readWith (const std::map<std::string, const char*>& set)
{
    // Clears first, so that a variable set in the shell running the tests cannot leak into a
    // reading.
    for (const auto* name : kVariables)
        unsetenv (name);

    for (const auto& [name, value] : set)
        setenv (name.c_str(), value, 1);

    auto hooks = StartupHooks::fromEnvironment();

    // The hooks have been read by now. Clearing again keeps processors built by later tests from
    // picking the values up.
    for (const auto* name : kVariables)
        unsetenv (name);

    return hooks;
}

// Checks the defaults, then all variables together, then odd values one at a time.
TEST (StartupHooks, ReadFromTheEnvironmentAsTheToolsSetThem)
{
    const auto none = readWith ({});
    EXPECT_TRUE (none.hostedIdentifier.isEmpty());
    EXPECT_EQ (none.hostedMode, Mode::stereo);
    EXPECT_FALSE (none.ms.has_value());
    EXPECT_FALSE (none.listen.has_value());
    EXPECT_TRUE (none.catalogueDumpPath.isEmpty());
    EXPECT_FALSE (none.showShortcuts);

    const auto all = readWith ({ { "VARNEL_BENCH_HOSTED", "urn:x" }, { "VARNEL_BENCH_MODE", "dual" }, { "VARNEL_BENCH_MS", "0" }, { "VARNEL_BENCH_LISTEN", "2" }, { "VARNEL_BENCH_MENU", "menu.txt" }, { "KORRIN_SNAP_SHORTCUTS", "1" } });
    EXPECT_EQ (all.hostedIdentifier, "urn:x");
    EXPECT_EQ (all.hostedMode, Mode::dualMono);
    EXPECT_EQ (all.ms, 0);
    EXPECT_EQ (all.listen, 2);
    EXPECT_EQ (all.catalogueDumpPath, "menu.txt");
    EXPECT_TRUE (all.showShortcuts);

    struct Case
    {
        const char* variable;
        const char* value;
        std::function<bool (const StartupHooks&)> holds;
    };

    // The mode is matched with its case, so "Dual" stays stereo. For the matrix switch, text
    // without a number, even an empty one, counts as set to 0, whereas an empty shortcuts variable
    // counts as off. Numbers are passed on without a range check: -4 stays -4.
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
    };

    for (const auto& c : cases)
        EXPECT_TRUE (c.holds (readWith ({ { c.variable, c.value } }))) << c.variable << "=\"" << c.value << "\"";
}

// Each case builds a processor with the same hook, makes a choice or none, and checks which
// plug-in it ends up with.
TEST (StartupHooks, ThePluginAskedForLoadsAtStartUnlessAChoiceCameFirst)
{
    // An identifier nothing is installed under: its load ends as a failure that names it.
    StartupHooks hooks;
    hooks.hostedIdentifier = "urn:varnel:test:nothing-installed";

    struct Case
    {
        const char* what;
        std::function<void (VarnelProcessor&)> first;
        juce::String chosen;
        int instances;
    };

    // A failed load keeps its plug-in as the chosen one, with the identifier as its name and no
    // instances. Removing the plug-in also counts as a choice, so the hook must not bring one
    // back.
    const Case cases[] = {
        { "nothing else", [] (VarnelProcessor&) {}, hooks.hostedIdentifier, 0 },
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
        // Made straight after construction and before any pumping, so that it comes ahead of the
        // load asked for at start.
        c.first (p);
        varnel::test::pumpFor (100);
        ASSERT_TRUE (varnel::test::waitForLoad (p));
        // Pumps once more after the load has ended, so that a late load from the hook would still
        // show in the checks.
        varnel::test::pumpFor (100);

        // Without a plug-in an empty name is compared, which is what the removal case expects.
        EXPECT_EQ (p.hasPlugin() ? p.getChosenDescription().name : juce::String(), c.chosen);
        EXPECT_EQ (p.getNumInstances(), c.instances) << p.getStatusText();
    }
}
} // namespace
