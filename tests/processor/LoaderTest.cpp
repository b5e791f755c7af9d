// The loader on its own: creation for a mode, layouts, saved settings, failures, the
// generation counter that drops stale loads, and the end of every load on the message thread.
#include "FixtureSlots.h"
#include "fixtures/HostingHelpers.h"
#include "processor/Loader.h"
#include "support/FramedBlock.h"

#include <gtest/gtest.h>

using varnel::Loader;
using varnel::Mode;
using varnel::Slot;
using varnel::test::fixture;
using varnel::test::fixturePath;
using varnel::test::pumpFor;
using varnel::test::pumpUntil;

namespace
{
/** The loader's owner and instance listener, keeping what each ended load handed over. */
struct Recorder : Loader::Owner,
                  juce::AudioProcessorListener
{
    // One loadEnded call as it arrived. The slots own live instances, so a record must not simply
    // be dropped; Recorder's destructor hands them to deleteInstances.
    struct Ended
    {
        std::array<Slot, 2> slots;
        int count = 0;
        Mode mode = Mode::stereo;
        juce::String name, error;
        bool settingsRefused = false;
        bool onMessageThread = false;
    };

    explicit Recorder (varnel::HostingGuard& g)
        : guard (g)
    {
    }

    // The instances are deleted through the same guard the loader uses, so the guard has to
    // outlive this object.
    ~Recorder() override
    {
        for (auto& e : ended)
            varnel::deleteInstances (e.slots, guard);
    }

    // The layout test reads this rate and block size back from each instance, so a load that
    // ignored the owner's answer would show there.
    Loader::Preparation currentPreparation() const override { return preparation; }

    void loadEnded (std::array<Slot, 2>& slots, int count, Mode mode, const juce::PluginDescription& filled,
                    const juce::String& error, bool settingsRefused) override
    {
        Ended e;
        // The swap takes the instances over and leaves the caller's array with the empty slots of
        // the fresh record, so there is one owner at a time.
        std::swap (e.slots, slots);
        e.count = count;
        e.mode = mode;
        e.name = filled.name;
        e.error = error;
        e.settingsRefused = settingsRefused;
        // Asked here, during the call, because the calling thread can't be found out afterwards.
        e.onMessageThread = juce::MessageManager::getInstance()->isThisTheMessageThread();
        ended.push_back (std::move (e));
    }

    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override { ++parameterChanges; }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    varnel::HostingGuard& guard;
    Loader::Preparation preparation { 96000.0, 256, false };
    std::vector<Ended> ended;
    // Atomic because a parameter change may be reported from whichever thread makes it, not just
    // the message thread.
    std::atomic<int> parameterChanges { 0 };
};

// Members are destroyed in reverse order, and the order here depends on it. The loader goes first,
// while its owner still exists, then the recorder deletes its instances while the guard and the
// formats are still alive.
struct LoaderRig
{
    varnel::test::Vst3Formats formats;
    varnel::HostingGuard guard;
    Recorder recorder { guard };
    Loader loader { formats, guard, recorder, recorder };

    // Returns without waiting. Unless the load is synchronous and the format can create at once,
    // the result arrives only when the message loop is pumped.
    void start (const juce::PluginDescription& d, Mode mode, std::array<juce::MemoryBlock, 2> states = {}, bool synchronous = false)
    {
        loader.setUp (d, mode, states, synchronous);
        loader.begin();
    }

    // The count covers all ends since the rig was built, not new ones. False means that 20 seconds
    // passed first.
    bool waitForEnd (size_t count = 1)
    {
        return pumpUntil ([&]
                          { return recorder.ended.size() >= count; },
                          20000);
    }
};

/** Described as the gain fixture, whose scan does not throw, but naming this bundle. */
juce::PluginDescription unscanned (const char* name)
{
    // The remaining fields, the format name among them, stay those of the gain fixture, so it is
    // loading the bundle that fails and not finding a format for it.
    auto d = fixture ("Fixture Gain");
    d.name = name;
    d.fileOrIdentifier = fixturePath (name).getFullPathName();
    return d;
}

// A failure is an ended load too: it reaches the owner through loadEnded with a count of 0 and an
// error text. Every case runs on a fresh rig, once with synchronous creation allowed and once
// without.
TEST (Loader, CreatesEachModesInstancesWithTheirLayoutsOrSaysWhyNot)
{
    auto unknownFormat = fixture ("Fixture Gain");
    unknownFormat.pluginFormatName = "NoSuchFormat";

    struct Case
    {
        juce::PluginDescription description;
        Mode mode;
        int count;
        int inputs, outputs; // of each instance's main bus
        juce::String error;  // the whole text, or its start when it ends with a space
    };

    // In dual mono a plug-in that takes a mono layout gets two instances of 1 in, 1 out. The
    // stereo fixture gets two instances as well, but each keeps 2 in, 2 out. The mono fixture has
    // nothing to offer in stereo mode, so that case ends with no instance.
    const Case cases[] = {
        { fixture ("Fixture Gain"), Mode::stereo, 1, 2, 2, {} },
        { fixture ("Fixture Gain"), Mode::dualMono, 2, 1, 1, {} },
        { fixture ("Fixture Stereo"), Mode::dualMono, 2, 2, 2, {} },
        { fixture ("Fixture Mono"), Mode::dualMono, 2, 1, 1, {} },
        { fixture ("Fixture Mono"), Mode::stereo, 0, 0, 0, "has no stereo in, stereo out layout (try Dual mono)" },
        { unscanned ("Fixture Throws"), Mode::dualMono, 0, 0, 0, "could not be loaded (refuses to start)" },
        { unknownFormat, Mode::stereo, 0, 0, 0, "No compatible plug-in format exists for this plug-in" },
    };

    for (const bool synchronous : { false, true })
    {
        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.description.name + " in " + (c.mode == Mode::dualMono ? "Dual mono" : "Stereo") + (synchronous ? ", at once" : ", from the message loop"));
            LoaderRig rig;
            rig.start (c.description, c.mode, {}, synchronous);
            // Has to be read before waitForEnd pumps the message loop. After that, a load that
            // ended inside begin looks the same as one that ended later.
            const auto endedInBegin = ! rig.recorder.ended.empty();
            ASSERT_TRUE (rig.waitForEnd());
            // The extra pumping gives a wrongly repeated end time to arrive, so the exact count
            // below means something.
            pumpFor (50);
            ASSERT_EQ (rig.recorder.ended.size(), 1u);

            // Only a format that can create here, when allowed, creates before begin returns.
            EXPECT_EQ (endedInBegin, synchronous && c.description.pluginFormatName == "VST3");

            const auto& e = rig.recorder.ended[0];
            EXPECT_TRUE (e.onMessageThread);
            EXPECT_EQ (e.mode, c.mode);
            EXPECT_EQ (e.count, c.count);
            EXPECT_FALSE (e.settingsRefused);

            if (c.error.endsWith (" "))
                EXPECT_TRUE (e.error.startsWith (c.error) && e.error.length() > c.error.length()) << e.error;
            else
                EXPECT_EQ (e.error, c.error);

            EXPECT_EQ (e.name, c.count > 0 ? c.description.name : juce::String());

            // Both slots are visited whatever the count is, because a slot past the count must be
            // empty and not hold a leftover instance.
            for (int i = 0; i < 2; ++i)
            {
                const auto& slot = e.slots[(size_t) i];

                if (i >= c.count)
                {
                    EXPECT_EQ (slot.instance, nullptr) << "slot " << i;
                    continue;
                }

                ASSERT_NE (slot.instance, nullptr) << "slot " << i;
                EXPECT_EQ (slot.mainInputs, c.inputs);
                EXPECT_EQ (slot.mainOutputs, c.outputs);
                EXPECT_EQ (slot.instance->getMainBusNumInputChannels(), c.inputs);
                // Prepared as the owner asks, ready for the audio path.
                EXPECT_EQ (slot.instance->getSampleRate(), 96000.0);
                EXPECT_EQ (slot.instance->getBlockSize(), 256);
                EXPECT_GE (slot.buffer.getNumSamples(), 256);
            }

            // Handing over the result does not finish the load. It stays in flight until markEnded
            // is called, which this recorder does not do by itself.
            EXPECT_TRUE (rig.loader.inFlight()) << "the owner ends the load";
        }
    }
}

TEST (Loader, ALaterLoadOrACancelMakesEarlierResultsStale)
{
    for (const bool cancel : { false, true })
    {
        SCOPED_TRACE (cancel ? "a cancel" : "a later load");
        LoaderRig rig;
        const auto before = rig.loader.generation();
        // Nothing pumps the message loop between this start and the cancel or second start, so the
        // first load is overtaken before its result can be delivered. Each of the two steps moves
        // the generation on by one, hence the + 2 below.
        rig.start (fixture ("Fixture Gain"), Mode::stereo);

        if (cancel)
            rig.loader.cancel();
        else
            rig.start (fixture ("Fixture Stereo"), Mode::dualMono);

        EXPECT_EQ (rig.loader.generation(), before + 2);
        // A fixed time instead of waitForEnd: after a cancel there is no end to wait for, and a
        // stale result needs the chance to turn up.
        pumpFor (300);

        if (cancel)
        {
            EXPECT_TRUE (rig.recorder.ended.empty());
            EXPECT_FALSE (rig.loader.inFlight());
            continue;
        }

        ASSERT_EQ (rig.recorder.ended.size(), 1u) << "the stale load never ends";
        EXPECT_EQ (rig.recorder.ended[0].name, "Fixture Stereo");
        EXPECT_EQ (rig.recorder.ended[0].count, 2);

        for (const auto& slot : rig.recorder.ended[0].slots)
            EXPECT_TRUE (slot.instance != nullptr && slot.instance->getName() == "Fixture Stereo");
    }
}

TEST (Loader, SavedSettingsReachTheInstancesUnlessTheFrameworkCouldNotReadThem)
{
    // The gain fixture's own state with a latency of its own.
    juce::MemoryBlock withLatency;
    {
        // The inner scope destroys this instance before its formats, and both before the cases
        // run. Only the saved block is carried on.
        varnel::test::Vst3Formats formats;
        auto instance = formats.create ("Fixture Gain");
        ASSERT_NE (instance, nullptr);
        auto* latency = varnel::test::parameterNamed (*instance, "Latency");
        ASSERT_NE (latency, nullptr);
        latency->setValue (latency->getValueForText ("37"));

        // A playing VST3's own state takes parameter changes only through processing.
        instance->prepareToPlay (48000.0, 512);
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        instance->processBlock (buffer, midi);
        instance->releaseResources();
        instance->getStateInformation (withLatency);
    }

    struct Case
    {
        const char* what;
        std::array<juce::MemoryBlock, 2> states;
        bool refused;
        int latency0, latency1;
    };

    // States and latencies go by instance. In the last case the first block is refused, so that
    // instance stays at 0, while the second still gets its 37; the refusal is reported once for
    // the whole load. The backslash in the literal keeps two question marks and a bracket from
    // being read as a trigraph.
    const Case cases[] = {
        { "no saved settings", {}, false, 0, 0 },
        { "each instance its own", { withLatency, {} }, false, 37, 0 },
        { "a block the framework's reader would loop on", { varnel::test::framedBlock ("<VST3PluginState><?\?>A"), withLatency }, true, 0, 37 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        LoaderRig rig;
        rig.start (fixture ("Fixture Gain"), Mode::dualMono, c.states);
        EXPECT_EQ (rig.loader.states()[0], c.states[0]) << "the pending settings are the plug-in's meanwhile";
        ASSERT_TRUE (rig.waitForEnd());

        const auto& e = rig.recorder.ended[0];
        // Must stop the test on failure, since both slots are dereferenced below.
        ASSERT_EQ (e.count, 2) << e.error;
        EXPECT_EQ (e.settingsRefused, c.refused);
        EXPECT_EQ (e.slots[0].instance->getLatencySamples(), c.latency0);
        EXPECT_EQ (e.slots[1].instance->getLatencySamples(), c.latency1);

        // The instances report to the given listener.
        const auto before = rig.recorder.parameterChanges.load();
        varnel::test::parameterNamed (*e.slots[1].instance, "Gain")->setValueNotifyingHost (0.25f);
        EXPECT_GT (rig.recorder.parameterChanges.load(), before);

        // Ending and clearing are separate steps: markEnded only takes the load out of flight, and
        // clear empties the settings. The check between them depends on this order.
        rig.loader.markEnded();
        EXPECT_FALSE (rig.loader.inFlight());
        EXPECT_EQ (rig.loader.states()[1], c.states[1]) << "a load that ended keeps its settings until cleared";
        rig.loader.clear();
        EXPECT_EQ (rig.loader.states()[1].getSize(), 0u);
    }
}
} // namespace
