// Dual mono's Link as a DAW sees it through the built VST3: automating a Mid proxy moves
// the Side instance, and the Side proxy's new value comes back without a gesture: no edit,
// a values-changed restart the host reads it again after.
#include "Vst3Host.h"
#include "support/Hosting.h"
#include "support/SavedState.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
using varnel::test::installed;
constexpr const char* kSc4 = "http://plugin.org.uk/swh-plugins/sc4";
constexpr int kOwnParameters = 7;
// Also the offset inside each bank of 128 proxies: Mid's is at index 7 + 1 = 8 of the parameter
// list, Side's at 7 + 128 + 1 = 136.
constexpr int kAttack = 1; // the hosted parameter the DAW automates

juce::MemoryBlock linkedDualState()
{
    auto sc4 = varnel::test::describeByIdentifier (juce::LV2PluginFormat::getFormatName(), kSc4);
    sc4.name = "SC4";
    return varnel::test::savedState (varnel::test::hostingSetup (sc4, varnel::Mode::dualMono, true));
}

TEST (Vst3Link, AutomatingAMidProxyMovesSideAndTheHostReadsItAgainWithoutAnEdit)
{
    if (! installed (kSc4))
        GTEST_SKIP() << "swh-lv2 is not installed";

    varnel::test::Vst3Host host (juce::File (VARNEL_VST3_BUNDLE));
    ASSERT_TRUE (host.isLoaded());
    ASSERT_TRUE (host.setState (linkedDualState()));

    const auto params = host.parameters();
    // 7 own parameters, 256 proxies and one closing entry make 264. The indexing below relies on
    // this count.
    ASSERT_EQ ((int) params.size(), kOwnParameters + 256 + 1) << "Link adds no parameter";
    const auto mid = params[(size_t) (kOwnParameters + kAttack)].id;
    const auto side = params[(size_t) (kOwnParameters + 128 + kAttack)].id;

    // The load finishes on the plug-in's own message thread.
    const auto loaded = [&]
    { return juce::approximatelyEqual (host.controllerValue (side), host.controllerValue (mid)) && host.controllerValue (mid) > 0.0; };
    // Up to 150 rounds of at least 20 ms, about three seconds. Blocks keep running meanwhile, and
    // equal values count only when above 0, as two proxies both resting at 0 would also be equal.
    for (int i = 0; i < 150 && ! loaded(); ++i)
    {
        host.processBlock (512);
        std::this_thread::sleep_for (std::chrono::milliseconds (20));
    }

    ASSERT_TRUE (loaded()) << "both instances hosted, their values known to the host";
    const auto before = host.controllerValue (side);
    // The target lies at least 0.25 from the present value (0.3 leads to 0.75, 0.6 to 0.25), so an
    // unchanged Side cannot pass within the 1e-3 tolerance.
    const auto target = before < 0.5 ? 0.75 : 0.25;
    // Events up to here belong to the load; only those from this index on are judged.
    const auto eventsBefore = host.handlerEvents().size();
    const auto valuesBefore = host.valuesChangedCount();
    const auto reread = [&]
    { return host.valuesChangedCount() > valuesBefore && std::abs (host.controllerValue (side) - target) < 1e-3; };

    EXPECT_EQ (host.processBlock (512, { { mid, target } }), 0u) << "the link allocates nothing on the audio thread";

    juce::StringArray sideEvents;
    bool sideInOutput = false;
    // Built like the handler's own text, with three decimals, so that contains() can match it
    // exactly.
    const auto perform = "perform " + juce::String (side) + " " + juce::String (target, 3);

    // Ends at the first sign of Side's new value by any of three routes. The unwanted edit is one
    // of them, so a failure shows at once and not after the two seconds.
    for (int i = 0; i < 100 && ! sideEvents.contains (perform) && ! sideInOutput && ! reread(); ++i)
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (20));
        host.processBlock (512);

        // The host keeps only the last block's output changes, so a sighting has to be remembered
        // across rounds.
        for (const auto& change : host.lastOutputChanges())
            sideInOutput = sideInOutput || (change.id == side && std::abs (change.value - target) < 1e-3);

        const auto events = host.handlerEvents();
        // Rebuilt from the baseline every round, so no event is listed twice. Despite the name it
        // holds events for every parameter.
        sideEvents.clear();

        for (int e = eventsBefore; e < events.size(); ++e)
            sideEvents.add (events[e]);
    }

    EXPECT_TRUE (reread() || sideInOutput) << sideEvents.joinIntoString ("; ");
    EXPECT_FALSE (sideEvents.contains (perform)) << "the link's write is no edit of the host's";
    EXPECT_NEAR (host.controllerValue (side), target, 1e-3);

    // A while longer: nothing more comes of the one automation point.
    for (int i = 0; i < 15; ++i)
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (20));
        host.processBlock (512);
    }

    const auto events = host.handlerEvents();
    sideEvents.clear();

    for (int e = eventsBefore; e < events.size(); ++e)
        sideEvents.add (events[e]);

    // One stray event is tolerated here, but the loop below still rejects it if it is a gesture or
    // a write to Mid.
    EXPECT_LE (sideEvents.size(), 1) << sideEvents.joinIntoString ("; ");

    for (const auto& event : sideEvents)
    {
        EXPECT_FALSE (event.startsWith ("begin") || event.startsWith ("end")) << event;
        // The space after the ID keeps 12 from matching an event for 123.
        EXPECT_FALSE (event.startsWith ("perform " + juce::String (mid) + " ")) << "the automated lane is not written back";
    }
}
} // namespace
