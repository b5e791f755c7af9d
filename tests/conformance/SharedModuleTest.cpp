// A host that has loaded a plug-in itself and also has Korrin Varnel host it: the module
// is one in the process. When the last Korrin Varnel goes, the host must still be able
// to let go of the module at its own exit.
#include "ConformanceRig.h"

#include "fixtures/FixturePaths.h"

using namespace varnel::test;

namespace
{
TEST (ConformanceSharedModule, HostOutlivesKorrinVarnelHostingTheSamePlugin)
{
    const Hosting shared { "Fixture Gain", varnel::Mode::stereo };
    ConformanceRig rig (48000.0, 512);

    {
        // The host loads the plug-in once itself, after Korrin Varnel.
        juce::VST3PluginFormat format;
        juce::String error;
        auto own = format.createInstanceFromDescription (describeVst3 (fixturePath (shared.fixture)), 48000.0, 512, error);
        ASSERT_NE (own, nullptr) << error;
    }

    ASSERT_TRUE (rig.host (shared));
    const auto seed = caseSeed (7007u);
    SCOPED_TRACE (seedTrace (seed));
    std::mt19937 random (seed);
    const auto input = testSignal (2048, random);

    // Another instance from the one module, live beside the hosted one and turned all
    // the way down: each keeps its own settings.
    juce::VST3PluginFormat format;
    juce::String error;
    auto second = format.createInstanceFromDescription (describeVst3 (fixturePath (shared.fixture)), 48000.0, 512, error);
    ASSERT_NE (second, nullptr) << error;
    second->getParameters()[0]->setValue (0.0f);
    second->prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> quiet (2, 512);
    quiet.makeCopyOf (input);
    quiet.setSize (2, 512, true);
    juce::MidiBuffer midi;
    second->processBlock (quiet, midi);
    EXPECT_LT (quiet.getMagnitude (0, 512), 0.01f * input.getMagnitude (0, 512)) << "-60 dB";

    // The hosted gain, set through its proxy to -6.02 dB, halves both channels
    // (Mid and Side alike).
    const auto mapped = rig.mappedProxies();
    ASSERT_FALSE (mapped.empty());
    ASSERT_EQ (mapped.front(), proxyIndex (0, 0)) << "the first proxy forwards to the gain";
    auto& gain = rig.parameter (proxyIndex (0, 0));
    gain.setValue ((60.0f - 6.02f) / 72.0f);
    const auto expectedGain = juce::Decibels::decibelsToGain (-6.02f);

    auto audio = input;
    rig.process (audio);
    EXPECT_GT (input.getMagnitude (0, 2048), 0.1f);

    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < 2048; ++i)
            ASSERT_NEAR (audio.getSample (channel, i), expectedGain * input.getSample (channel, i), 1.0e-5f) << "channel " << channel << " sample " << i;

    second->releaseResources();
    second.reset();

    // What fails comes after the test: the framework lets go of the module as the process ends.
}
} // namespace
