// The start-up hook ("VARNEL_BENCH_HOSTED") as a DAW meets it through the built VST3: the
// plug-in it asks for is hosted before the host's first call, and a project reopened
// while it stays set keeps the hosted plug-in's saved settings.
#include "Vst3Host.h"
#include "fixtures/FixturePaths.h"
#include "processor/SavedSetup.h"
#include "processor/VarnelProcessor.h"
#include "support/Hosting.h"
#include "support/ProcessMode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <iostream>
#include <thread>

using namespace varnel;

namespace
{
using varnel::test::installed;
using varnel::test::waitFor;

constexpr const char* kLimiterStereo = "http://lsp-plug.in/plugins/lv2/limiter_stereo";
constexpr const char* kLimiterMono = "http://lsp-plug.in/plugins/lv2/limiter_mono";
constexpr float kSavedLookahead = 0.8f;

/** The built plug-in, created while the hook's variables are set. */
std::unique_ptr<varnel::test::Vst3Host> hostWithHook (const char* hosted, varnel::Mode mode)
{
    setenv ("VARNEL_BENCH_HOSTED", hosted, 1);
    mode == varnel::Mode::dualMono ? setenv ("VARNEL_BENCH_MODE", "dual", 1) : unsetenv ("VARNEL_BENCH_MODE");
    auto host = std::make_unique<varnel::test::Vst3Host> (juce::File (VARNEL_VST3_BUNDLE));
    unsetenv ("VARNEL_BENCH_HOSTED");
    unsetenv ("VARNEL_BENCH_MODE");
    return host;
}

std::optional<varnel::SavedSetup> setupIn (const juce::MemoryBlock& block)
{
    const auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
    return xml != nullptr ? varnel::SavedSetup::fromXml (*xml, varnel::SavedSetup::parameterTreeType) : std::nullopt;
}

/** A save that names the plug-in and its mapped proxies: the instances are live. */
bool savesLiveInstances (const juce::MemoryBlock& block, const juce::String& uri)
{
    const auto setup = setupIn (block);
    return setup.has_value() && setup->plugin.has_value() && setup->plugin->fileOrIdentifier == uri && setup->names.has_value() && ! setup->names->empty();
}

juce::AudioProcessorParameter* lookahead (juce::AudioPluginInstance* instance)
{
    return varnel::test::parameterNamed (instance, "Lookahead");
}

/** Korrin Varnel's own block of a project hosting the limiter with its lookahead set. */
juce::MemoryBlock savedProject (const char* uri, varnel::Mode mode)
{
    VarnelProcessor varnel (::varnel::test::processHooks());
    varnel.prepareToPlay (48000.0, 512);
    varnel.loadPlugin (varnel::test::describeByIdentifier ("LV2", uri), mode, {}, {}, false);

    if (! varnel::test::pumpUntil ([&]
                                   { return varnel.getLoadState() != VarnelProcessor::LoadState::loading; }))
        return {};

    for (int slot = 0; slot < varnel.getNumInstances(); ++slot)
        if (auto* param = lookahead (varnel.getInstance (slot)))
            param->setValue (kSavedLookahead);

    // An LV2 plug-in's saved state takes a parameter only once it has run.
    juce::AudioBuffer<float> silence (2, 512);
    silence.clear();
    juce::MidiBuffer midi;
    varnel.processBlock (silence, midi);

    juce::MemoryBlock block;
    varnel.getStateInformation (block);
    return block;
}

/** The lookahead each hosted instance has in a saved block, read by hosting it here. */
std::vector<float> lookaheadsIn (const juce::MemoryBlock& block)
{
    VarnelProcessor varnel (::varnel::test::processHooks());
    varnel.setStateInformation (block.getData(), (int) block.getSize());
    varnel::test::pumpUntil ([&]
                             { return varnel.getLoadState() != VarnelProcessor::LoadState::loading; });
    std::vector<float> values;

    for (int slot = 0; slot < varnel.getNumInstances(); ++slot)
        if (auto* param = lookahead (varnel.getInstance (slot)))
            values.push_back (param->getValue());

    return values;
}

TEST (Vst3StartupHooks, AProjectReopenedWithTheHookSetKeepsTheHostedSettings)
{
    if (! installed (kLimiterStereo) || ! installed (kLimiterMono))
        GTEST_SKIP() << "lsp-plugins-lv2 is not installed";

    struct Case
    {
        const char* uri;
        varnel::Mode mode;
    };

    for (const auto& c : { Case { kLimiterStereo, varnel::Mode::stereo }, Case { kLimiterMono, varnel::Mode::dualMono } })
    {
        SCOPED_TRACE (c.uri);
        const auto project = savedProject (c.uri, c.mode);
        const auto saved = lookaheadsIn (project);
        ASSERT_EQ (saved.size(), (size_t) varnel::instancesFor (c.mode));

        for (auto value : saved)
            ASSERT_NEAR (value, kSavedLookahead, 1e-3f) << "the project holds the lookahead";

        // The hook names the plug-in the project holds; the DAW activates the plug-in,
        // hands it the project and plays, passing what the plug-in reports on to its
        // controller.
        const auto host = hostWithHook (c.uri, c.mode);
        ASSERT_TRUE (host->isLoaded());
        ASSERT_TRUE (waitFor ([&]
                              { return savesLiveInstances (host->getState(), c.uri); },
                              20000));
        host->prepare (512);
        ASSERT_TRUE (host->setState (project));

        for (int block = 0; block < 8; ++block)
        {
            host->processBlock (512);
            host->passOutputChangesToController();
        }

        ASSERT_TRUE (waitFor ([&]
                              { return savesLiveInstances (host->getState(), c.uri); },
                              20000));
        const auto reopened = lookaheadsIn (host->getState());
        ASSERT_EQ (reopened.size(), saved.size());

        for (size_t slot = 0; slot < reopened.size(); ++slot)
            EXPECT_NEAR (reopened[slot], kSavedLookahead, 1e-3f) << "slot " << slot;
    }
}

TEST (Vst3StartupHooks, TheHostsFirstListingHoldsThePluginAskedFor)
{
    const auto zamCompX2 = juce::File ("/usr/lib/vst3/ZamCompX2.vst3");
    const auto slow = varnel::test::fixturePath ("Fixture Slow");

    struct Case
    {
        juce::String asked;
        varnel::Mode mode;
        const char* hostedParameter; // one the hosted plug-in has, in each instance's proxies
        bool available;
    };

    const Case cases[] = {
        // Long to create: a load still running when the host reads would be seen.
        { slow.getFullPathName(), varnel::Mode::stereo, "Slow", true },
        { slow.getFullPathName(), varnel::Mode::dualMono, "Slow", true },
        { kLimiterStereo, varnel::Mode::stereo, "Lookahead", installed (kLimiterStereo) },
        { kLimiterMono, varnel::Mode::dualMono, "Lookahead", installed (kLimiterMono) },
        { zamCompX2.getFullPathName(), varnel::Mode::stereo, "Threshold", zamCompX2.exists() },
        { zamCompX2.getFullPathName(), varnel::Mode::dualMono, "Threshold", zamCompX2.exists() },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.asked + (c.mode == varnel::Mode::dualMono ? ", Dual mono" : ", Stereo"));

        if (! c.available)
        {
            std::cout << "skipped: " << c.asked << " is not installed (tools/packages.sh installs it)\n";
            continue;
        }

        // The host reads the list at once, as Steinberg's validator and Ardour do.
        const auto host = hostWithHook (c.asked.toRawUTF8(), c.mode);
        ASSERT_TRUE (host->isLoaded());
        int named = 0;

        // Bare in Stereo, after "Mid: " and "Side: " in Dual mono; a renamed clash such as
        // "Fixture Slow: Bypass" is another parameter.
        const juce::String name (c.hostedParameter);

        for (const auto& p : host->parameters())
            named += p.title == name || p.title.endsWith (": " + name) ? 1 : 0;

        EXPECT_EQ (named, varnel::instancesFor (c.mode)) << "proxies named for " << c.hostedParameter;
    }
}
/** The gain fixture's own state as the framework's VST3 host saves it, its gain at dB:
    its parameter tree in the host's document. */
juce::MemoryBlock gainFixtureState (float dB)
{
    juce::XmlElement tree ("FIXTURE");
    auto* gain = tree.createNewChildElement ("PARAM");
    gain->setAttribute ("id", "gain");
    gain->setAttribute ("value", dB);
    juce::MemoryBlock component, block;
    juce::AudioProcessor::copyXmlToBinary (tree, component);
    juce::XmlElement state ("VST3PluginState");
    state.createNewChildElement ("IComponent")->addTextElement (component.toBase64Encoding());
    juce::AudioProcessor::copyXmlToBinary (state, block);
    return block;
}

TEST (Vst3StartupHooks, TheStateAskedForAtStartReachesEachInstanceInEitherProcess)
{
    const auto gain = varnel::test::fixturePath ("Fixture Gain").getFullPathName();
    const auto file = juce::File::createTempFile (".state");
    const auto state = gainFixtureState (-6.0f);
    ASSERT_TRUE (file.replaceWithData (state.getData(), state.getSize()));

    // A VST3 bundle by its path: in a helper process the helper finds its class.
    for (const auto* process : { "own", "in" })
    {
        SCOPED_TRACE (juce::String ("process ") + process);
        setenv ("VARNEL_BENCH_PROCESS", process, 1);
        setenv ("VARNEL_BENCH_HOSTED_STATE", file.getFullPathName().toRawUTF8(), 1);
        const auto host = hostWithHook (gain.toRawUTF8(), varnel::Mode::dualMono);
        unsetenv ("VARNEL_BENCH_PROCESS");
        unsetenv ("VARNEL_BENCH_HOSTED_STATE");
        ASSERT_TRUE (host->isLoaded());
        ASSERT_TRUE (waitFor ([&]
                              { return savesLiveInstances (host->getState(), gain); },
                              20000));

        const auto setup = setupIn (host->getState());
        ASSERT_TRUE (setup.has_value());
        EXPECT_EQ (setup->ownProcess, juce::String (process) == "own");
        int gains = 0;

        // Each instance's proxy of its gain holds -6 dB, normalised over -60 to +12 dB.
        for (const auto& name : *setup->names)
            if (name.name.endsWith (": Gain") && name.value.has_value())
                gains += std::abs (*name.value - 54.0f / 72.0f) < 1.0e-4f ? 1 : 0;

        EXPECT_EQ (gains, 2);
    }

    file.deleteFile();
}
} // namespace
