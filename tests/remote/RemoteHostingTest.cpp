// A plug-in hosted through the helper sounds, reports and saves as it does hosted in process.
#include "RemoteRig.h"

#include "fixtures/FixtureVariants.h"

#include <dlfcn.h>
#include <unistd.h>

namespace varnel::test
{
namespace
{
// One plug-in hosted both ways, with what it should report and how it should sound. The expected
// output is the input, `delay` samples late and times `gain`, which is linear and negative when
// the plug-in inverts.
struct Case
{
    const char* what;
    juce::PluginDescription description;
    int channels;
    // Applied in order with setValue, so each value must already be normalised to 0..1. The names
    // have to match the plug-in's own parameter names, or the test stops at its null check.
    std::vector<std::pair<const char*, float>> values; // parameter name, normalised value
    int latency;                                       // as reported
    // Kept apart from `latency` because the two can differ: the last case reports 480 samples yet
    // passes its audio through undelayed.
    int delay;                                         // as heard
    float gain;
};

std::vector<Case> cases()
{
    const auto db = [] (float decibels)
    { return juce::Decibels::decibelsToGain (decibels); };

    // Worked values: Gain 0.6 on -60..12 dB is -60 + 43.2 = -16.8 dB, about 0.145, negated by
    // Invert. The amplifier's -70..70 dB range puts +6 dB at 76 / 140, about 0.543. A delay of 10
    // ms at 48 kHz is 480 samples.
    return {
        { "a stereo VST3 with its gain and invert set", describeVst3 (fixturePath ("Fixture Gain")), 2, { { "Gain", 0.6f }, { "Invert", 1.0f } }, 0, 0, -db (-60.0f + 0.6f * 72.0f) },
        { "a mono VST3 with a latency of its own", describeVst3 (fixturePath ("Fixture Mono")), 1, { { "Level", 0.3f } }, fixture::monoLatency, fixture::monoLatency, 0.3f },
        { "a VST3 whose latency follows a parameter", describeVst3 (fixturePath ("Fixture Gain")), 2, { { "Latency", 0.05f } }, 205, 205, 1.0f },
        { "a Debian LV2 (swh Simple amplifier) at +6 dB", describeByIdentifier ("LV2", "http://plugin.org.uk/swh-plugins/amp"), 1, { { "Amps gain (dB)", (6.0f + 70.0f) / 140.0f } }, 0, 0, db (6.0f) },
        { "a Debian LV2 that reports its latency as it runs (swh Artificial latency, 10 ms)",
          describeByIdentifier ("LV2", "http://plugin.org.uk/swh-plugins/artificialLatency"),
          1,
          { { "Delay (ms)", 0.001f } },
          480,
          0,
          1.0f },
    };
}

// Loads the plug-in straight into the test process, as the reference the remote instance is
// compared with. Returns null and fills `error` on failure. The block size given here is only a
// starting value, since each test prepares the instance again.
std::unique_ptr<juce::AudioPluginInstance> inProcess (const juce::PluginDescription& description, juce::String& error)
{
    // Shared by the tests and filled on first use. The count check below keeps a second call from
    // registering the same formats twice.
    static juce::AudioPluginFormatManager formats;

    if (formats.getNumFormats() == 0)
        formats.addDefaultFormats();

    return formats.createPluginInstance (description, 48000.0, 256, error);
}
} // namespace

// Both instances get the same settings and the same input. The in-process output is first checked
// against the computed delay and gain, then the remote output against it sample by sample, so two
// instances that were wrong in the same way would still fail.
TEST (RemoteHosting, RendersTheSameSamplesAsInProcessAndReportsTheSameLatency)
{
    for (const auto& c : cases())
    {
        SCOPED_TRACE (c.what);
        juce::String error;
        auto local = inProcess (c.description, error);
        ASSERT_NE (local, nullptr) << error;

        RemoteRig remote;
        // An ASSERT leaves the whole test, so a case that cannot load also keeps the later cases
        // from running.
        ASSERT_TRUE (remote.start (c.description)) << remote.error;

        // Set as a host automates: once playing (the framework's LV2 host makes its plug-in
        // again in prepare).
        for (auto* p : { local.get(), static_cast<juce::AudioPluginInstance*> (remote.instance.get()) })
        {
            // The last argument asks for offline rendering, where a block waits for the helper
            // instead of going out late. Without it, a busy machine could make the comparison
            // fail.
            prepare (*p, c.channels, 48000.0, 256, true);

            for (const auto& [name, value] : c.values)
            {
                auto* param = parameterNamed (*p, name);
                ASSERT_NE (param, nullptr) << name;
                param->setValue (value);
            }
        }

        // 40 blocks make 10240 samples, far more than the longest delay in the table, so most of
        // the output is comparable signal.
        const auto input = testSignal (c.channels, 256 * 40);
        const auto expected = render (*local, input, 256);
        const auto got = render (*remote.instance, input, 256);

        // Both ran the plug-in, set as asked.
        EXPECT_LT (differenceFromDelayed (expected, input, c.delay, c.gain, 0, input.getNumSamples()), 1.0e-5f);

        float worst = 0.0f;

        for (int ch = 0; ch < c.channels; ++ch)
            for (int i = 0; i < input.getNumSamples(); ++i)
                worst = juce::jmax (worst, std::abs (expected.getSample (ch, i) - got.getSample (ch, i)));

        // No tolerance here: both sides run the same plug-in on the same input, and the trip
        // through the helper may not alter a sample.
        EXPECT_EQ (worst, 0.0f);
        // Two silent outputs would also be equal, so the signal has to be audible as well.
        EXPECT_GT (got.getMagnitude (0, got.getNumSamples()), 0.01f);

        // A latency that follows a parameter is reported as it plays: in process through the
        // message thread, from the helper through the watcher.
        EXPECT_TRUE (pumpUntil ([&]
                                { return local->getLatencySamples() == c.latency; }))
            << local->getLatencySamples();
        EXPECT_TRUE (waitUntil ([&]
                                { return remote.instance->getLatencySamples() == c.latency; }))
            << remote.instance->getLatencySamples();
        // A late block goes out as the delayed input, not as the plug-in's output; none may have
        // occurred in this render.
        EXPECT_EQ (remote.instance->getLateBlocks(), 0u);
    }
}

// The remote instance's parameters are proxies. Each is compared with the parameter at the same
// index of an in-process instance, so the order has to match as well as the properties.
TEST (RemoteHosting, ParametersMirrorTheHostedOnes)
{
    const auto description = describeVst3 (fixturePath ("Fixture Gain"));
    juce::String error;
    auto local = inProcess (description, error);
    ASSERT_NE (local, nullptr) << error;
    RemoteRig remote;
    ASSERT_TRUE (remote.start (description)) << remote.error;

    const auto& mine = local->getParameters();
    const auto& theirs = remote.instance->getParameters();
    // Has to stop the test on a mismatch, because the loop uses one index for both lists.
    ASSERT_EQ (mine.size(), theirs.size());

    for (int i = 0; i < mine.size(); ++i)
    {
        auto* a = mine[i];
        auto* b = theirs[i];
        SCOPED_TRACE (a->getName (100).toStdString());
        EXPECT_EQ (a->getName (100), b->getName (100));
        // The proxy has to honour the length limit itself: "Gain" asked for in 3 characters must
        // give "Gai".
        EXPECT_EQ (b->getName (3), a->getName (100).substring (0, 3));
        EXPECT_EQ (a->getLabel(), b->getLabel());
        EXPECT_EQ (a->getDefaultValue(), b->getDefaultValue());
        EXPECT_EQ (a->getValue(), b->getValue());
        EXPECT_EQ (a->getNumSteps(), b->getNumSteps());
        EXPECT_EQ (a->isDiscrete(), b->isDiscrete());
        EXPECT_EQ (a->isBoolean(), b->isBoolean());
        EXPECT_EQ (a->isAutomatable(), b->isAutomatable());
        EXPECT_EQ (a->getAllValueStrings(), b->getAllValueStrings());
        // The ID belongs to the hosted parameter class and not to the base class the list holds,
        // hence the casts.
        EXPECT_EQ (dynamic_cast<juce::HostedAudioProcessorParameter*> (a)->getParameterID(),
                   dynamic_cast<juce::HostedAudioProcessorParameter*> (b)->getParameterID());

        // A proxy that gets no answer in time falls back to a plain number such as "0.50", so
        // wherever the plug-in words its values differently, equal text also shows that the helper
        // answered.
        for (const auto v : { 0.0f, 0.25f, 0.7f, 1.0f })
            EXPECT_EQ (a->getText (v, 64), b->getText (v, 64));

        // Both sides parse the same text, and the results are compared with each other and not
        // with 0.4, since a stepped or rounded value need not come back as 0.4.
        EXPECT_EQ (a->getValueForText (a->getText (0.4f, 64)), b->getValueForText (a->getText (0.4f, 64)));
    }

    ASSERT_NE (local->getBypassParameter(), nullptr);
    ASSERT_NE (remote.instance->getBypassParameter(), nullptr);
    // The two bypass parameters are different objects in different instances, so only their
    // positions can be compared.
    EXPECT_EQ (local->getBypassParameter()->getParameterIndex(), remote.instance->getBypassParameter()->getParameterIndex());

    juce::PluginDescription filled;
    remote.instance->fillInPluginDescription (filled);
    EXPECT_EQ (filled.fileOrIdentifier, description.fileOrIdentifier);
    EXPECT_EQ (remote.instance->getName(), local->getName());
}

// The latency fixture raises its own "Latency" parameter while playing and tells its host
// from its message thread, in a gesture: the gesture, the change and the new latency come
// back, in order and off the audio thread.
TEST (RemoteHosting, ChangesTheHostedPluginMakesComeBack)
{
    RemoteRig remote;
    ASSERT_TRUE (remote.start (describeVst3 (fixturePath ("Fixture Latency")))) << remote.error;
    auto& instance = *remote.instance;

    // Records what the two listener interfaces report. The members are atomic because the calls
    // come from another thread while the test thread polls them.
    struct Heard : juce::AudioProcessorParameter::Listener, juce::AudioProcessorListener
    {
        void parameterValueChanged (int, float v) override
        {
            // Stored before the matching gesture end arrives, which is how that callback can tell
            // that a value came in between. The thread flag below sticks once set, so one call on
            // the audio thread is enough to fail the test.
            value = v;
            onAudioThread = onAudioThread || juce::Thread::getCurrentThreadId() == audioThread;
        }
        void parameterGestureChanged (int, bool starting) override
        {
            // A gesture's begin comes before its value, its end after.
            if (starting)
                begun = value.load() < 0.0f;
            else
                ended = begun.load() && value.load() >= 0.0f;
        }
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
        // Sticks once set, so a later notification about something else does not wipe it out.
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& d) override { latencyChanged = latencyChanged || d.latencyChanged; }

        std::atomic<bool> begun { false }, ended { false };

        // Starts below the normalised range, so a negative value means that none has been heard
        // yet. A proper sequence runs: begin at -1 sets `begun`, a value of 0 or more arrives,
        // then the end sets `ended`.
        std::atomic<float> value { -1.0f };
        std::atomic<bool> latencyChanged { false }, onAudioThread { false };
        juce::Thread::ThreadID audioThread {};
    } heard;
    // The test thread calls the render and so plays the audio thread's part. This must be set
    // before the listeners are added, or a call could be compared with an empty ID.
    heard.audioThread = juce::Thread::getCurrentThreadId();

    auto* latency = parameterNamed (instance, "Latency");
    ASSERT_NE (latency, nullptr);
    latency->addListener (&heard);
    instance.addListener (&heard);
    prepare (instance, 2, 48000.0, 256, true);
    EXPECT_EQ (instance.getLatencySamples(), fixture::latencyAtStart); // a VST3 reports it once prepared
    // Goes two blocks past the one where the fixture switches, so that the change happens within
    // this render.
    render (instance, testSignal (2, 256 * (fixture::latencySwitchBlock + 2)), 256);

    // Render can return before the news has crossed over, so this waits for both the new latency
    // and the end of the gesture; the checks below read what has arrived by then.
    EXPECT_TRUE (waitUntil ([&]
                            { return instance.getLatencySamples() == fixture::latencyWhilePlaying && heard.ended.load(); }));
    EXPECT_TRUE (heard.begun.load());
    // Scaling the normalised value back to samples can leave a small rounding error, so anything
    // within half a sample counts as the same latency.
    EXPECT_NEAR (heard.value.load() * (float) fixture::maxLatency, (float) fixture::latencyWhilePlaying, 0.5f);
    EXPECT_NEAR (latency->getValue() * (float) fixture::maxLatency, (float) fixture::latencyWhilePlaying, 0.5f);
    EXPECT_TRUE (heard.latencyChanged.load());
    EXPECT_FALSE (heard.onAudioThread.load());
    // `heard` is declared after `remote` and so is destroyed first; left registered, it would be a
    // dangling listener while the instance shuts down.
    instance.removeListener (&heard);
    latency->removeListener (&heard);
}

TEST (RemoteHosting, StateGoesToANewHelperAndBack)
{
    const auto description = describeVst3 (fixturePath ("Fixture Gain"));
    juce::MemoryBlock saved;

    {
        // This rig lives only in the inner block, so nothing but the bytes in `saved` carries over
        // to the second helper.
        RemoteRig first;
        ASSERT_TRUE (first.start (description)) << first.error;
        parameterNamed (*first.instance, "Gain")->setValue (0.25f);
        parameterNamed (*first.instance, "Mode")->setValue (1.0f);
        // A value set by the host reaches the plug-in with the next block, and its state after.
        prepare (*first.instance, 2, 48000.0, 256, true);
        render (*first.instance, testSignal (2, 256), 256);
        first.instance->getStateInformation (saved);
        EXPECT_GT (saved.getSize(), 0u);
        // A save also refreshes the copy kept on this side, which is what a save returns once the
        // helper has died.
        EXPECT_EQ (first.instance->getKeptState(), saved);
    }

    RemoteRig second;
    ASSERT_TRUE (second.start (description)) << second.error;
    struct Heard : juce::AudioProcessorParameter::Listener
    {
        void parameterValueChanged (int, float) override { ++count; }
        void parameterGestureChanged (int, bool) override {}
        int count = 0;
    } heard;
    auto* gain = parameterNamed (*second.instance, "Gain");
    gain->addListener (&heard);
    // Restores into an instance this test has neither prepared nor played, so the values cannot
    // have come over with a block.
    second.instance->setStateInformation (saved.getData(), (int) saved.getSize());
    gain->removeListener (&heard);

    // The restore is a call: the values are there when it returns, and listeners heard them.
    EXPECT_FLOAT_EQ (gain->getValue(), 0.25f);
    EXPECT_FLOAT_EQ (parameterNamed (*second.instance, "Mode")->getValue(), 1.0f);
    // Exactly one: a restore that announced the same value twice would give 2, and a silent one 0.
    EXPECT_EQ (heard.count, 1);

    juce::MemoryBlock again;
    second.instance->getStateInformation (again);
    // Compared byte for byte, so saving, restoring and saving again must lose nothing.
    EXPECT_EQ (again, saved);
}
} // namespace varnel::test

namespace varnel::test
{
// Dual mono: one helper holds both instances, each one channel, played one after the other.
TEST (RemoteHosting, OneHelperHoldsBothDualMonoInstances)
{
    const auto description = describeVst3 (fixturePath ("Fixture Gain"));
    juce::String error;
    // Starts the helper directly, because both instances have to share it.
    auto helper = RemotePlugin::start (helperOptions(), error);
    ASSERT_NE (helper, nullptr) << error;
    auto mid = helper->createInstance (description, 48000.0, 128, error);
    auto side = helper->createInstance (description, 48000.0, 128, error);
    ASSERT_NE (mid, nullptr) << error;
    ASSERT_NE (side, nullptr) << error;
    // Both slots are taken at this point, so a third instance must be refused with an error while
    // the first two stay usable.
    EXPECT_EQ (helper->createInstance (description, 48000.0, 128, error), nullptr);
    EXPECT_TRUE (error.contains ("two instances")) << error;

    parameterNamed (*mid, "Gain")->setValue (0.5f);
    parameterNamed (*side, "Gain")->setValue (0.25f);

    for (auto* p : { mid.get(), side.get() })
        prepare (*p, 1, 48000.0, 128, true);

    const auto input = testSignal (1, 128 * 20);
    // Both start as copies of the input and are processed in place, leaving `input` untouched for
    // the comparison.
    juce::AudioBuffer<float> midOut (input), sideOut (input);
    juce::MidiBuffer midi;

    for (int start = 0; start < input.getNumSamples(); start += 128)
    {
        // These buffers refer to one block inside the outputs and copy nothing, so processBlock
        // writes straight into midOut and sideOut. The length is a multiple of 128, so no block
        // runs past the end.
        juce::AudioBuffer<float> a (midOut.getArrayOfWritePointers(), 1, start, 128), b (sideOut.getArrayOfWritePointers(), 1, start, 128);
        mid->processBlock (a, midi);
        side->processBlock (b, midi);
    }

    // The settings differ so that a mix-up between the slots shows: 0.5 is -24 dB, about 0.063,
    // and 0.25 is -42 dB, about 0.008.
    const auto gainOf = [] (float normalised)
    { return juce::Decibels::decibelsToGain (juce::jmap (normalised, -60.0f, 12.0f)); };
    EXPECT_LT (differenceFromDelayed (midOut, input, 0, gainOf (0.5f), 0, input.getNumSamples()), 1.0e-6f);
    EXPECT_LT (differenceFromDelayed (sideOut, input, 0, gainOf (0.25f), 0, input.getNumSamples()), 1.0e-6f);

    // A slot that is given back takes a new instance.
    side.reset();
    // `mid` still holds its slot, so this succeeds only if resetting `side` freed the other one.
    // The new instance is dropped at the end of the statement.
    EXPECT_NE (helper->createInstance (description, 48000.0, 128, error), nullptr) << error;
}

// The layouts a host may ask for are the hosted plug-in's own, answered without a call.
TEST (RemoteHosting, TheLayoutsAreTheHostedPluginsOwn)
{
    struct Case
    {
        const char* fixture;
        bool mono, monoToStereo, stereo;
    };

    // The last row shows that supporting mono and stereo does not imply mono to stereo: the mixed
    // layout must still be refused.
    for (const auto& c : { Case { "Fixture Mono", true, false, false }, Case { "Fixture Stereo", false, false, true }, Case { "Fixture Gain", true, false, true } })
    {
        SCOPED_TRACE (c.fixture);
        RemoteRig rig;
        ASSERT_TRUE (rig.start (describeVst3 (fixturePath (c.fixture)))) << rig.error;
        // Builds a layout with exactly one input bus and one output bus.
        const auto layout = [] (const juce::AudioChannelSet& in, const juce::AudioChannelSet& out)
        {
            juce::AudioProcessor::BusesLayout l;
            l.inputBuses.add (in);
            l.outputBuses.add (out);
            return l;
        };
        const auto mono = juce::AudioChannelSet::mono(), stereo = juce::AudioChannelSet::stereo();
        EXPECT_EQ (rig.instance->checkBusesLayoutSupported (layout (mono, mono)), c.mono);
        EXPECT_EQ (rig.instance->checkBusesLayoutSupported (layout (mono, stereo)), c.monoToStereo);
        EXPECT_EQ (rig.instance->checkBusesLayoutSupported (layout (stereo, stereo)), c.stereo);
    }
}

// The plug-in finds its helper beside its own binary, in its bundle.
TEST (RemoteHosting, TheHelperIsShippedBesideThePlugin)
{
    const auto bundle = juce::File (VARNEL_BUILD_DIR).getChildFile ("KorrinVarnel_artefacts/Release/VST3/Korrin Varnel.vst3");
    const auto binary = bundle.getChildFile ("Contents/x86_64-linux/Korrin Varnel.so");

    // The release bundle is a separate build product, so its absence skips the test instead of
    // failing it.
    if (! binary.existsAsFile())
        GTEST_SKIP() << "no release bundle at " << binary.getFullPathName();

    // RTLD_NOW resolves the functions at once, so a missing symbol fails here with a message.
    // RTLD_LOCAL keeps the plug-in's symbols from being used to resolve those of libraries loaded
    // later.
    void* module = dlopen (binary.getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE (module, nullptr) << dlerror();
    // Any address inside the module would tell which binary it belongs to; the factory function is
    // one that a VST3 must export.
    const auto helper = remotehost::helperBeside (dlsym (module, "GetPluginFactory"));
    EXPECT_EQ (helper, binary.getSiblingFile ("varnel-helper"));
    EXPECT_TRUE (helper.hasFileExtension ("") && access (helper.getFullPathName().toRawUTF8(), X_OK) == 0);
    dlclose (module);

    // Finding the file is not enough: the shipped helper must also start and load a plug-in.
    auto options = helperOptions();
    options.helper = helper;
    RemoteRig rig;
    EXPECT_TRUE (rig.start (describeVst3 (fixturePath ("Fixture Gain")), options)) << rig.error;
}
} // namespace varnel::test

namespace varnel::test
{
// A host may hand over more than the shared memory holds: the block goes across in pieces.
TEST (RemoteHosting, ABlockLongerThanTheSharedMemoryHoldsGoesInPieces)
{
    // Two full pieces and a remainder of 808 samples, so both the full-size and the short last
    // piece are covered.
    constexpr int longBlock = remote::maxBlockSamples * 2 + 808;
    const auto description = describeVst3 (fixturePath ("Fixture Gain"));
    juce::String error;
    auto local = inProcess (description, error);
    ASSERT_NE (local, nullptr) << error;
    RemoteRig remote;
    ASSERT_TRUE (remote.start (description, helperOptions(), 48000.0, longBlock)) << remote.error;

    for (auto* p : { local.get(), static_cast<juce::AudioPluginInstance*> (remote.instance.get()) })
    {
        parameterNamed (*p, "Gain")->setValue (0.4f);
        // With a latency, samples that enter in one piece come out in a later one, so a piece that
        // was lost, repeated or out of order would show in the output.
        parameterNamed (*p, "Latency")->setValue (0.1f);
        prepare (*p, 2, 48000.0, longBlock, true);
    }

    const auto input = testSignal (2, longBlock * 3);
    const auto expected = render (*local, input, longBlock);
    const auto got = render (*remote.instance, input, longBlock);
    float worst = 0.0f;

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < input.getNumSamples(); ++i)
            worst = juce::jmax (worst, std::abs (expected.getSample (ch, i) - got.getSample (ch, i)));

    // Exact again: cutting the block into pieces must not change a single sample compared with the
    // uncut in-process block.
    EXPECT_EQ (worst, 0.0f);
    EXPECT_GT (got.getMagnitude (0, got.getNumSamples()), 0.01f);
}
} // namespace varnel::test

namespace varnel::test
{
// The host's tempo and position reach the hosted plug-in with each block; a piece of a
// longer block starts where the transport will be by then.
TEST (RemoteHosting, TheTransportCrossesWithEachBlock)
{
    // A play head whose position the test sets by hand. It is declared before the instances that
    // point to it, so it outlives them.
    struct Transport : juce::AudioPlayHead
    {
        juce::Optional<PositionInfo> getPosition() const override
        {
            PositionInfo info;
            info.setIsPlaying (true);
            info.setBpm (133.0);
            info.setPpqPosition (ppq);
            info.setTimeInSamples (samples);
            return info;
        }

        double ppq = 0.0;
        juce::int64 samples = 0;
    } transport;

    const auto description = describeVst3 (fixturePath ("Fixture Transport"));
    juce::String error;
    auto local = inProcess (description, error);
    ASSERT_NE (local, nullptr) << error;
    RemoteRig remote;
    ASSERT_TRUE (remote.start (description)) << remote.error;

    for (auto* p : { local.get(), static_cast<juce::AudioPluginInstance*> (remote.instance.get()) })
    {
        prepare (*p, 2, 48000.0, 256, true);
        p->setPlayHead (&transport);
    }

    juce::AudioBuffer<float> a (2, 256), b (2, 256);
    juce::MidiBuffer midi;

    for (int i = 0; i < 8; ++i)
    {
        // Jumps a quarter beat per block, while 256 samples at 133 bpm last only about 0.012
        // beats. A position that was stale or merely counted on would therefore not match.
        transport.ppq = 0.25 * i + 1.0;
        local->processBlock (a, midi);
        remote.instance->processBlock (b, midi);
        // The fixture answers through its audio: the tempo over 1000 on the first channel, 133
        // giving 0.133, and the beat position over 1000 on the second, so 1.75 at i = 3 gives
        // 0.00175.
        EXPECT_FLOAT_EQ (a.getSample (0, 10), 0.133f);
        EXPECT_FLOAT_EQ (a.getSample (1, 10), (float) (transport.ppq / 1000.0));
        EXPECT_EQ (b.getSample (0, 10), a.getSample (0, 10));
        EXPECT_EQ (b.getSample (1, 255), a.getSample (1, 255));
    }

    // Prepared for short blocks, given a long one: each piece has its own position.
    remote.instance->setPlayHead (nullptr);
    RemoteRig pieces;
    ASSERT_TRUE (pieces.start (description)) << pieces.error;
    // Prepared for 100 samples but given 250 below, so the block is cut into pieces starting at 0,
    // 100 and 200.
    prepare (*pieces.instance, 2, 48000.0, 100, true);
    pieces.instance->setPlayHead (&transport);
    transport.ppq = 2.0;
    juce::AudioBuffer<float> longBlock (2, 250);
    pieces.instance->processBlock (longBlock, midi);

    // Samples over the rate give seconds, and times 133 / 60 gives beats. The piece at 100 thus
    // starts at about 2.0046 and the one at 200 at about 2.0092; repeating the block's own
    // position would give 2.0 each time.
    for (const auto start : { 0, 100, 200 })
        EXPECT_FLOAT_EQ (longBlock.getSample (1, start), (float) ((2.0 + start / 48000.0 * 133.0 / 60.0) / 1000.0)) << start;
}
} // namespace varnel::test
