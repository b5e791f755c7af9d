// The layouts a host may ask for: each answered without a crash, only stereo in and
// stereo out taken, and the plug-in still playing correctly afterwards.
#include "ConformanceRig.h"

using namespace varnel::test;

namespace
{
using Set = juce::AudioChannelSet;

struct LayoutCase
{
    const char* what;
    Set input, output;
};

juce::AudioProcessor::BusesLayout layoutOf (const LayoutCase& c)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (c.input);
    layout.outputBuses.add (c.output);
    return layout;
}

const LayoutCase kRefused[] = {
    { "mono", Set::mono(), Set::mono() },
    { "mono in, stereo out", Set::mono(), Set::stereo() },
    { "stereo in, mono out", Set::stereo(), Set::mono() },
    { "5.1", Set::create5point1(), Set::create5point1() },
    { "stereo in, 5.1 out", Set::stereo(), Set::create5point1() },
    { "5.1 in, stereo out", Set::create5point1(), Set::stereo() },
    { "7.1", Set::create7point1(), Set::create7point1() },
    { "quadraphonic", Set::quadraphonic(), Set::quadraphonic() },
    { "two discrete channels", Set::discreteChannels (2), Set::discreteChannels (2) },
};

// A VST3 host may switch buses off whatever the plug-in says; the framework's wrapper
// then feeds silence for a disabled input and drops a disabled output.
const LayoutCase kDisabled[] = {
    { "input disabled", Set::disabled(), Set::stereo() },
    { "output disabled", Set::stereo(), Set::disabled() },
    { "both disabled", Set::disabled(), Set::disabled() },
};

TEST (ConformanceBuses, OnlyStereoInStereoOutIsAccepted)
{
    ConformanceRig rig (48000.0, 512);
    auto& plugin = rig.plugin();
    const auto stereo = layoutOf ({ "stereo", Set::stereo(), Set::stereo() });

    // A host asks while the plug-in is not playing.
    plugin.releaseResources();
    EXPECT_TRUE (plugin.checkBusesLayoutSupported (stereo));
    EXPECT_TRUE (plugin.setBusesLayout (stereo));

    for (const auto& c : kRefused)
    {
        SCOPED_TRACE (c.what);
        EXPECT_FALSE (plugin.checkBusesLayoutSupported (layoutOf (c)));
        EXPECT_FALSE (plugin.setBusesLayout (layoutOf (c)));
        EXPECT_TRUE (plugin.getBusesLayout() == stereo);
    }
}

TEST (ConformanceBuses, DisabledBusesLeaveTheOutputClean)
{
    const auto seed = caseSeed (5005u);
    SCOPED_TRACE (seedTrace (seed));
    std::mt19937 random (seed);

    ConformanceRig rig (48000.0, 512);
    ASSERT_TRUE (rig.host ({ "Fixture Gain", varnel::Mode::dualMono }));
    auto& plugin = rig.plugin();
    const auto stereo = layoutOf ({ "stereo", Set::stereo(), Set::stereo() });

    for (const auto& c : kDisabled)
    {
        SCOPED_TRACE (c.what);
        plugin.releaseResources();
        plugin.setBusesLayout (layoutOf (c));
        plugin.prepareToPlay (rig.sampleRate, rig.blockSize);

        auto audio = testSignal (4096, random);
        rig.process (audio);
        OutputCheck check;
        check.scan (audio);
        EXPECT_TRUE (check.clean());
    }

    // Back to stereo, it plays exactly as before.
    plugin.releaseResources();
    ASSERT_TRUE (plugin.setBusesLayout (stereo));
    plugin.prepareToPlay (rig.sampleRate, rig.blockSize);
    const auto input = testSignal (4096, random);
    auto output = input;
    rig.process (output);

    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < input.getNumSamples(); ++i)
            ASSERT_NEAR (output.getSample (channel, i), input.getSample (channel, i), 1.0e-6f) << "channel " << channel << " sample " << i;
}
} // namespace
