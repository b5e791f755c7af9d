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
    const Hosting shared { "Fixture Gain", kStereo };
    ConformanceRig rig (48000.0, 512);

    {
        // The host loads the plug-in once itself, after Korrin Varnel.
        juce::VST3PluginFormat format;
        juce::String error;
        auto own = format.createInstanceFromDescription (describeVst3 (fixturePath (shared.fixture)), 48000.0, 512, error);
        ASSERT_NE (own, nullptr) << error;
    }

    ASSERT_TRUE (rig.host (shared));
    std::mt19937 random (caseSeed (7007u));
    auto audio = testSignal (2048, random);
    rig.process (audio);

    // What fails comes after the test: the framework lets go of the module as the process ends.
}
} // namespace
