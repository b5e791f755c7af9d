// Dual mono's Link: an edit on one instance reaches the other once, from every source and
// thread, turning it on changes nothing, and it is kept with the state.
#include "ProcessorRig.h"
#include "fixtures/FixturePaths.h"
#include "support/AllocationCounter.h"
#include "support/Hosting.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace varnel;

using varnel::test::ProcessorRig;
using varnel::test::pumpFor;
using varnel::test::pumpUntil;

namespace
{
// LV2 names a plug-in by a URI, so this is an identifier to look up among the installed bundles;
// nothing is fetched from it.
constexpr const char* kSc4 = "http://plugin.org.uk/swh-plugins/sc4";

/** A plug-in hosted in Dual mono, and the parameter the cases move. */
struct Hosting
{
    const char* what;
    // A function rather than a ready description, so that nothing is scanned while the static
    // table below is being built; a case calls it when it runs.
    std::function<juce::PluginDescription()> describe;
    // The position in the hosted instance's own parameter list. It is not the proxy's number,
    // which can be lower when earlier parameters get no proxy.
    int index;
};

const Hosting kHostings[] = {
    { "the gain fixture (VST3)", []
      { return varnel::test::describeVst3 (varnel::test::fixturePath ("Fixture Gain")); },
      0 },
    // The framework's LV2 host reports every parameter again whenever it rebuilds the instance.
    { "swh SC4 (LV2), attack", []
      { return varnel::test::describeByIdentifier ("LV2", kSc4); },
      1 },
    // Buffer size and sample rate come first and get no proxy: the attack is the hosted
    // parameter 3 and the proxy 2, so the link must pair hosted positions.
    { "zam ZamComp (DPF VST3), attack", []
      { return varnel::test::describeVst3 (juce::File ("/usr/lib/vst3/ZamComp.vst3")); },
      3 },
};

// Despite the name it answers for every format. Outside LV2, a path under the fixture directory
// counts as present without a look at the disk, so a fixture that was not built fails the load
// check instead of skipping the test; any other path has to exist.
bool lv2Installed (const juce::PluginDescription& d)
{
    if (d.pluginFormatName != "LV2")
        return d.fileOrIdentifier.startsWith (VARNEL_FIXTURE_DIR) || juce::File (d.fileOrIdentifier).exists();

    // An LV2 identifier is no file path, so the format itself is asked whether it finds a plug-in
    // by that URI. An empty list means it is not installed.
    juce::LV2PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, d.fileOrIdentifier);
    return ! found.isEmpty();
}

/** What a host's wrapper hears of one proxy, and on which thread. */
struct HostEar : juce::AudioProcessorParameter::Listener
{
    // May be called from whichever thread moves the parameter, hence the lock around the list and
    // the flag. Values are noted with three decimals, so 0.25 is heard as "value 0.250"; the
    // expectations below build their text the same way.
    void parameterValueChanged (int, float value) override
    {
        const juce::SpinLock::ScopedLockType sl (lock);
        events.add ("value " + juce::String (value, 3));
        // Sticky: one call away from the message thread is enough, and later calls on the right
        // thread do not clear it.
        offMessageThread = offMessageThread || ! juce::MessageManager::existsAndIsCurrentThread();
        last = value;
    }

    void parameterGestureChanged (int, bool starting) override
    {
        const juce::SpinLock::ScopedLockType sl (lock);
        events.add (starting ? "begin" : "end");
    }

    juce::String heard() const
    {
        const juce::SpinLock::ScopedLockType sl (lock);
        return events.joinIntoString (", ");
    }

    // Mutable because heard() is const and still has to lock.
    mutable juce::SpinLock lock;
    juce::StringArray events;
    // Atomic so that a test can poll it while callbacks arrive, without taking the lock. The start
    // value lies outside the 0 to 1 range of parameters, so "nothing heard yet" cannot be mistaken
    // for a value.
    std::atomic<float> last { -1.0f };
    bool offMessageThread = false;
};

/** A processor hosting a plug-in in Dual mono, with ears on both proxies of one position
    and on both instances' parameters there (as their interfaces listen). */
struct LinkRig
{
    // Loads on the message thread and runs two blocks of 256 through the plug-in, so that the
    // cases start from an instance that has already processed. A failed load only leaves `loaded`
    // false: check it with SKIP_WITHOUT before calling hosted() or proxy(), which dereference what
    // they find.
    explicit LinkRig (const Hosting& h)
        : hosting (h)
    {
        rig.prepare (48000.0, 256);
        loaded = varnel::test::loadAndWait (p, h.describe(), varnel::Mode::dualMono) && p.getNumInstances() == 2;
        rig.run (juce::AudioBuffer<float> (2, 512), 256);
    }

    // The listeners are members declared after the rig, so they are destroyed before the
    // processor; without this removal the parameters would keep pointers to dead objects. Without
    // listen() there is nothing to remove, and after a failed load there may be no instance to ask
    // either.
    ~LinkRig()
    {
        if (! listening)
            return;

        for (int bank = 0; bank < 2; ++bank)
        {
            proxy (bank).removeListener (&ears[(size_t) bank]);
            hosted (bank).removeListener (&interfaces[(size_t) bank]);
        }
    }

    // Adds the ears to the instances in place now, and the destructor removes them from the
    // instances in place then. A case that calls this must therefore not load again or change the
    // mode afterwards.
    void listen()
    {
        listening = true;

        for (int bank = 0; bank < 2; ++bank)
        {
            proxy (bank).addListener (&ears[(size_t) bank]);
            hosted (bank).addListener (&interfaces[(size_t) bank]);
        }
    }

    // Looked up afresh on each call, so it follows a reload; a reference kept from it does not.
    juce::AudioProcessorParameter& hosted (int slot) const { return *p.getInstance (slot)->getParameters()[hosting.index]; }
    // Translates the hosted position to its proxy and dereferences the answer unchecked. Use it
    // only for positions that have a proxy in that bank.
    ProxyParam& proxy (int bank) const { return *p.getProxyFor (bank, hosting.index); }

    /** A hosted interface moving one instance's parameter, as the framework's editors do. */
    void dragInterface (int slot, float value) const
    {
        auto& param = hosted (slot);
        param.beginChangeGesture();
        param.setValueNotifyingHost (value);
        param.endChangeGesture();
    }

    juce::MemoryBlock save() const
    {
        juce::MemoryBlock block;
        p.getStateInformation (block);
        return block;
    }

    // Only a reference: the hosting must outlive the rig, as the static table does, and as a local
    // one does when it is declared first.
    const Hosting& hosting;
    ProcessorRig rig;
    // Initialised from `rig`, so it has to stay declared after it.
    VarnelProcessor& p = *rig.processor;
    bool loaded = false;
    std::array<HostEar, 2> ears, interfaces;
    bool listening = false;
};

// A macro because GTEST_SKIP and ASSERT_TRUE return from the function they stand in, which must be
// the test body itself. Absence is checked first, so that a plug-in that is not installed skips
// rather than fails. Inside a loop either one ends the whole test, including the hostings still to
// come.
#define SKIP_WITHOUT(rig)                                      \
    if (! lv2Installed (rig.hosting.describe()))               \
        GTEST_SKIP() << "not installed: " << rig.hosting.what; \
    ASSERT_TRUE (rig.loaded) << rig.hosting.what << ": " << rig.p.getStatusText()

/** A hosted interface that writes back what it is shown, once, as some do. */
struct EchoingInterface : juce::AudioProcessorParameter::Listener
{
    explicit EchoingInterface (juce::AudioProcessorParameter& p)
        : param (p)
    {
    }

    void parameterValueChanged (int, float value) override
    {
        // Writing the value can call this listener again before setValueNotifyingHost returns. The
        // inner call finds the flag already set and stops, so the echo cannot recurse; the outer
        // call then clears the flag.
        if (std::exchange (echoing, true))
            return;

        param.setValueNotifyingHost (value);
        echoing = false;
    }

    void parameterGestureChanged (int, bool) override {}

    juce::AudioProcessorParameter& param;
    bool echoing = false;
};

// Each hosting is tried with each source of an edit on a fresh rig, so no case starts from values
// an earlier one left. The edit is made on `from`; both instances, both proxies' ears and the
// follower's interface are then checked.
TEST (DualLink, AnEditOnOneInstanceReachesTheOtherOnceAndNotBack)
{
    struct Case
    {
        const char* source;
        int from;
        std::function<void (LinkRig&, float)> edit;
        // A capital V stands for the value and is filled in once it is known.
        const char* sourceHears; // what the host hears of the edited proxy
        bool followerEchoes = false;
    };

    const Case cases[] = {
        { "the host sets the Mid proxy", 0, [] (LinkRig& r, float v)
          { r.proxy (0).setValue (v); },
          "" },
        { "the editor drags the Mid proxy", 0, [] (LinkRig& r, float v)
          {
              r.proxy (0).beginChangeGesture();
              r.proxy (0).setValueNotifyingHost (v);
              r.proxy (0).endChangeGesture();
          },
          "begin, value V, end" },
        { "Mid's interface", 0, [] (LinkRig& r, float v)
          { r.dragInterface (0, v); },
          "begin, value V, end" },
        { "Side's interface", 1, [] (LinkRig& r, float v)
          { r.dragInterface (1, v); },
          "begin, value V, end" },
        { "Mid's interface, with a Side interface that writes back", 0, [] (LinkRig& r, float v)
          { r.dragInterface (0, v); },
          "begin, value V, end", true },
        { "the host sets the Side proxy, with a Mid interface that writes back", 1, [] (LinkRig& r, float v)
          { r.proxy (1).setValue (v); },
          "", true },
    };

    for (const auto& hosting : kHostings)
    {
        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (hosting.what) + ", " + c.source);
            LinkRig rig (hosting);
            SKIP_WITHOUT (rig);

            const auto to = 1 - c.from;
            // Read before linking, so that the edit can be given a value the follower does not
            // already have.
            const auto untouched = rig.hosted (to).getValue();
            rig.p.setLinked (true);
            rig.listen();
            std::optional<EchoingInterface> echo;

            if (c.followerEchoes)
            {
                // It hears the follower's proxy but writes to the hosted parameter behind it, so
                // its write arrives like an edit made in the follower's own interface and could
                // travel back to the source.
                echo.emplace (rig.hosted (to));
                rig.proxy (to).addListener (&*echo);
            }

            // If the follower already rested at the value sent, a dead link would pass unnoticed.
            // A follower at 0.25 therefore gets 0.7, and any other gets 0.25.
            const auto v = juce::approximatelyEqual (untouched, 0.25f) ? 0.7f : 0.25f;
            c.edit (rig, v);
            // A fixed wait, because "nothing more arrives" has no event to wait for. It gives the
            // processor's timer time to pass on what moved, and a wrong echo time to show.
            pumpFor (250);

            // The echo is declared after the rig and so dies first; the proxy must forget it
            // before that.
            if (echo.has_value())
                rig.proxy (to).removeListener (&*echo);

            // The plug-in may hold a slightly different value than the one sent. The follower is
            // compared with what the source really holds, which allows a much tighter tolerance
            // than the comparison with v.
            const auto set = rig.hosted (c.from).getValue();
            EXPECT_NEAR (set, v, 1e-4f);
            EXPECT_NEAR (rig.hosted (to).getValue(), set, 1e-6f) << "the other instance takes the value the edit set";
            // The replacement is case-sensitive and leaves the word "value" alone: with 0.25 set,
            // "begin, value V, end" becomes "begin, value 0.250, end".
            EXPECT_EQ (rig.ears[(size_t) c.from].heard(), juce::String (c.sourceHears).replace ("V", juce::String (set, 3)))
                << "nothing comes back to the edited proxy";

            // The follower's host copy follows without gestures: once, or once more when its
            // own interface writes the value back.
            const auto follower = rig.ears[(size_t) to].heard();
            const auto once = "value " + juce::String (set, 3);
            EXPECT_EQ (follower, c.followerEchoes ? once + ", " + once : once);
            EXPECT_NEAR (rig.interfaces[(size_t) to].last.load(), set, 1e-6f) << "its interface follows too";
            EXPECT_FALSE (rig.interfaces[(size_t) to].heard().contains ("begin"));
        }
    }
}

// listen() is not called here, as it needs a proxy for the position. The values are compared
// straight after the drag, without running the message loop, so the link has to act within the
// call.
TEST (DualLink, InterfaceEditsPastTheProxiesAreLinkedToo)
{
    // The fixture has 200 parameters; the 151st has no proxy, only its interfaces move it.
    const Hosting many { "the fixture with 200 parameters", []
                         { return varnel::test::describeVst3 (varnel::test::fixturePath ("Fixture Many")); },
                         150 };
    LinkRig rig (many);
    SKIP_WITHOUT (rig);
    // Position 150 must exist before hosted() dereferences it.
    ASSERT_GT (rig.p.getInstance (0)->getParameters().size(), 150);
    rig.p.setLinked (true);

    // Both directions in turn: 0.3 goes from the first instance to the second, then 0.8 from the
    // second to the first. Both hold 0.8 afterwards, which the last check relies on.
    for (const auto& [from, v] : { std::pair { 0, 0.3f }, std::pair { 1, 0.8f } })
    {
        rig.dragInterface (from, v);
        EXPECT_NEAR (rig.hosted (1 - from).getValue(), rig.hosted (from).getValue(), 1e-6f) << "from bank " << from;
    }

    // With the link off, 0.5 stays in the first instance and the second keeps the 0.8 of the
    // loop's last round.
    rig.p.setLinked (false);
    rig.dragInterface (0, 0.5f);
    EXPECT_NEAR (rig.hosted (1).getValue(), 0.8f, 1e-4f);
}

TEST (DualLink, OffOrInStereoAnEditStaysWhereItWasMade)
{
    LinkRig rig (kHostings[0]);
    SKIP_WITHOUT (rig);
    const auto side = rig.hosted (1).getValue();

    // Two ways in, the interface and the proxy, and then a wait, so that a change carried over
    // late by the message thread would be seen too. The comparison is exact because nothing should
    // have written to Side.
    rig.dragInterface (0, 0.3f);
    rig.proxy (0).setValue (0.35f);
    pumpFor (150);
    EXPECT_EQ (rig.hosted (1).getValue(), side);

    // Stereo has no second instance: the link has nothing to reach, bank 1 nothing to hold.
    rig.p.setLinked (true);
    // Changing the mode loads again. From here hosted (1) has no instance to refer to, so the case
    // asks only for proxies.
    rig.p.setMode (varnel::Mode::stereo);
    ASSERT_TRUE (varnel::test::waitForLoad (rig.p));
    ASSERT_EQ (rig.p.getNumInstances(), 1);
    rig.proxy (0).setValue (0.6f);
    EXPECT_EQ (rig.p.getProxyFor (1, rig.hosting.index), nullptr);
    // getProxy takes the proxy's own number, not the hosted position. The two agree here because
    // the gain fixture's parameter is the first of both. The proxy object still exists in Stereo;
    // it just has no target and reads 0.
    EXPECT_FALSE (rig.p.getProxy (1, rig.hosting.index).hasTarget());
    EXPECT_NEAR (rig.p.getProxy (1, rig.hosting.index).getValue(), 0.0f, 1e-6f);
}

TEST (DualLink, HostAutomationOfAMidProxyOnTheAudioThreadMovesSideWithoutAllocating)
{
    for (const auto& hosting : kHostings)
    {
        SCOPED_TRACE (hosting.what);
        LinkRig rig (hosting);
        SKIP_WITHOUT (rig);
        rig.p.setLinked (true);
        rig.listen();

        constexpr int kBlocks = 200;
        std::atomic<bool> done { false };
        std::atomic<std::size_t> allocations { 0 };
        std::atomic<float> sideSeenByAudio { -1.0f };
        const auto last = 0.8f;

        // As a host's audio thread runs automation: the proxy's value, then the block.
        std::thread audio ([&]
                           {
                               juce::AudioBuffer<float> buffer (2, 256);
                               juce::MidiBuffer midi;

                               for (int block = 0; block < kBlocks; ++block)
                               {
                                   // A ramp from 0.2 in block 0 to 0.8 in block 199, where the
                                   // fraction is 199 / 199. The value changes with each block, so
                                   // there is an edit to carry over every time.
                                   const auto v = 0.2f + (last - 0.2f) * (float) block / (float) (kBlocks - 1);
                                   {
                                       // The count covers the proxy's setValue alone, and with it
                                       // the link's write to Side. What the plug-in allocates in
                                       // its own processing is not held against the link.
                                       varnel::test::ScopedAllocationCount count;
                                       rig.proxy (0).setValue (v);
                                       allocations += count.finish();
                                   }

                                   buffer.clear();
                                   rig.p.processBlock (buffer, midi);
                               }

                               // Read here rather than after the join: a Side moved only later by
                               // the message thread would then look the same as one moved within
                               // the call.
                               sideSeenByAudio = rig.hosted (1).getValue();
                               done = true; });

        // The message thread runs meanwhile, as in a host: the timer tells it what moved.
        ASSERT_TRUE (pumpUntil ([&]
                                { return done.load(); },
                                20000));
        audio.join();

        const auto mid = rig.hosted (0).getValue();
        EXPECT_NEAR (mid, last, 1e-4f);
        EXPECT_EQ (sideSeenByAudio.load(), mid) << "Side is set on the audio thread, within the same call";
        EXPECT_EQ (allocations.load(), 0u);

        // The host's copy is told later, from the message loop, so this waits for the final value
        // and does not count how many steps of the ramp were reported.
        ASSERT_TRUE (pumpUntil ([&]
                                { return rig.ears[1].last.load() == mid; },
                                2000))
            << "the host's copy of the Side proxy follows";
        EXPECT_FALSE (rig.ears[1].offMessageThread) << "and is told on the message thread only";
        EXPECT_EQ (rig.interfaces[1].last.load(), mid) << "as is Side's interface";
        EXPECT_FALSE (rig.interfaces[1].offMessageThread);
        EXPECT_FALSE (rig.ears[1].heard().contains ("begin"));
    }
}

TEST (DualLink, TurningItOnChangesNeitherInstance)
{
    for (const auto& hosting : kHostings)
    {
        SCOPED_TRACE (hosting.what);
        LinkRig rig (hosting);
        SKIP_WITHOUT (rig);

        // Set apart while unlinked, then given audio and time on the message loop, so that the
        // values and the state have settled before they are recorded.
        rig.dragInterface (0, 0.25f);
        rig.dragInterface (1, 0.7f);
        rig.rig.run (juce::AudioBuffer<float> (2, 1024), 256);
        pumpFor (150);
        const auto before = rig.save();
        const auto mid = rig.hosted (0).getValue(), side = rig.hosted (1).getValue();
        // If both held the same value, one instance copied over the other would go unnoticed.
        ASSERT_GT (std::abs (mid - side), 0.1f);

        // Linked, the host sending back what it has, audio, and a new preparation (which
        // rebuilds an LV2 instance and makes it report every parameter) are no edits.
        rig.p.setLinked (true);
        rig.proxy (0).setValue (rig.proxy (0).getValue());
        // Another rate and block size than the rig started with, so the instances really are
        // prepared anew.
        rig.rig.prepare (44100.0, 512);
        rig.rig.run (juce::AudioBuffer<float> (2, 2048), 512);
        pumpFor (300);

        EXPECT_EQ (rig.hosted (0).getValue(), mid);
        EXPECT_EQ (rig.hosted (1).getValue(), side);

        // The state notes the link while it is on, so it has to be off again for the two blocks to
        // be comparable.
        rig.p.setLinked (false);
        EXPECT_EQ (rig.save(), before) << "byte for byte";
    }
}

TEST (DualLink, IsSavedOnlyWhileOnAndRestoredWithTheBlock)
{
    LinkRig source (kHostings[0]);
    SKIP_WITHOUT (source);
    source.dragInterface (0, 0.25f);
    source.dragInterface (1, 0.7f);
    const auto mid = source.hosted (0).getValue(), side = source.hosted (1).getValue();
    ASSERT_GT (std::abs (mid - side), 0.1f);
    // Both blocks are taken from the same two instances, with no edit between them; only the link
    // is switched.
    const auto unlinked = source.save();
    source.p.setLinked (true);
    const auto linked = source.save();

    const auto textOf = [] (const juce::MemoryBlock& b)
    { return juce::AudioProcessor::getXmlFromBinary (b.getData(), (int) b.getSize())->toString(); };
    EXPECT_FALSE (textOf (unlinked).contains ("link="));
    EXPECT_TRUE (textOf (linked).contains ("<VARNEL version=\"1\" mode=\"1\" link=\"1\""));

    struct Case
    {
        const char* what;
        const juce::MemoryBlock& block;
        // The opposite of what the block should bring, so the restore has to change the flag in
        // both directions and cannot pass by leaving it alone.
        bool startsLinked;
        bool expectLinked;
    };

    const Case cases[] = {
        { "a block without it restores unlinked", unlinked, true, false },
        { "a block with it restores linked", linked, false, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ProcessorRig rig;
        auto& p = *rig.processor;
        p.setLinked (c.startsLinked);
        p.setStateInformation (c.block.getData(), (int) c.block.getSize());
        // The restored plug-in loads while the message loop runs, so both instances must be there
        // and running before their parameters are read.
        ASSERT_TRUE (pumpUntil ([&]
                                { return p.getNumInstances() == 2 && p.getLoadState() == VarnelProcessor::LoadState::running; }));
        EXPECT_EQ (p.isLinked(), c.expectLinked);
        EXPECT_EQ (p.getInstance (0)->getParameters()[0]->getValue(), mid) << "each instance keeps its own";
        EXPECT_EQ (p.getInstance (1)->getParameters()[0]->getValue(), side);

        juce::MemoryBlock again;
        p.getStateInformation (again);
        EXPECT_EQ (again, c.block) << "saved again byte for byte";
    }
}

TEST (DualLink, ARestoreIntoTheLiveInstancesIsNoEdit)
{
    // The instances report every parameter they take from a restore: linked, those
    // reports must not carry one instance's settings over to the other.
    LinkRig rig (kHostings[0]);
    SKIP_WITHOUT (rig);
    rig.dragInterface (0, 0.25f);
    rig.dragInterface (1, 0.7f);
    const auto mid = rig.hosted (0).getValue(), side = rig.hosted (1).getValue();
    ASSERT_GT (std::abs (mid - side), 0.1f);
    rig.p.setLinked (true);
    // Saved while linked although the instances differ: turning the link on did not bring them
    // together, and the block holds both values.
    const auto block = rig.save();

    // Moves both instances to 0.5, so the restore has to change each of them, back to 0.25 and to
    // 0.7. Reports taken for edits would leave the two alike.
    rig.dragInterface (0, 0.5f);
    ASSERT_EQ (rig.hosted (1).getValue(), rig.hosted (0).getValue());

    // From a host thread, as hosts restore, while the message thread runs.
    std::atomic<bool> done { false };
    std::thread host ([&]
                      {
                          rig.p.setStateInformation (block.getData(), (int) block.getSize());
                          done = true; });
    ASSERT_TRUE (pumpUntil ([&]
                            { return done.load(); }));
    host.join();
    // Reports that reach the message thread late get the chance to do their damage before the
    // values are compared.
    pumpFor (150);

    EXPECT_EQ (rig.hosted (0).getValue(), mid);
    EXPECT_EQ (rig.hosted (1).getValue(), side);
    EXPECT_TRUE (rig.p.isLinked());

    // Still linked for the next edit.
    rig.dragInterface (1, 0.4f);
    EXPECT_EQ (rig.hosted (0).getValue(), rig.hosted (1).getValue());
}
} // namespace
