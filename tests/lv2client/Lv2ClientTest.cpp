// The LV2 build as an LV2 host loads it: hosting in both formats and modes, latency on
// its port, the state through the state extension, and what a host may get wrong.
#include "Lv2Plugin.h"
#include "Lv2Ui.h"

#include "fixtures/FixtureVariants.h"
#include "processor/SavedSetup.h"
#include "tests/fixtures/FixturePaths.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/Hosting.h"
#include "tests/support/XDisplay.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
using namespace varnel;
using namespace varnel::test;

constexpr double kRate = 48000.0;
constexpr int kBlock = 256;
const char* const dplMono = "http://gareus.org/oss/lv2/dpl#mono";

juce::File bundle()
{
    return juce::File (VARNEL_LV2_BUNDLE);
}

juce::PluginDescription lv2Description (const juce::String& uri)
{
    juce::PluginDescription d;
    d.pluginFormatName = "LV2";
    d.fileOrIdentifier = uri;
    d.name = uri;
    return d;
}

/** The state text that has the plug-in host another, as the plug-in stores it. */
std::string hostingText (const juce::PluginDescription& hosted, bool ownProcess, Mode mode = Mode::dualMono)
{
    SavedSetup setup;
    setup.mode = mode;
    setup.ownProcess = ownProcess;
    setup.plugin = hosted;
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (*setup.toXml(), block);
    return block.toBase64Encoding().toStdString();
}

/** RMS of the last n samples of a signal. */
float rmsOfLast (const std::vector<float>& signal, size_t n)
{
    double sum = 0.0;

    for (size_t i = signal.size() - n; i < signal.size(); ++i)
        sum += (double) signal[i] * signal[i];

    return (float) std::sqrt (sum / (double) n);
}

bool allFinite (const std::vector<float>& signal)
{
    return std::all_of (signal.begin(), signal.end(), [] (float x)
                        { return std::isfinite (x); });
}

/** The document of a state text as the plug-in stores it; nullptr for none. */
std::unique_ptr<juce::XmlElement> documentOf (const std::optional<std::string>& text)
{
    juce::MemoryBlock block;

    if (! text.has_value() || ! block.fromBase64Encoding (*text))
        return nullptr;

    return juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
}

/** A parameter's value in a stored state, NaN when it has none. */
float valueIn (const std::optional<std::string>& text, const juce::String& id)
{
    const auto document = documentOf (text);

    if (document != nullptr)
        for (auto* tree : document->getChildIterator())
            for (auto* param : tree->getChildWithTagNameIterator ("PARAM"))
                if (param->getStringAttribute ("id") == id)
                    return (float) param->getDoubleAttribute ("value");

    return std::numeric_limits<float>::quiet_NaN();
}

/** Whether a stored state holds the hosted plug-in's own state and its parameters'
    names: the load has finished. */
bool holdsHostedState (const std::optional<std::string>& text)
{
    const auto document = documentOf (text);
    const auto* names = document != nullptr ? document->getChildByName ("NAMES") : nullptr;
    return names != nullptr && names->getNumChildElements() > 0 && document->getChildByName ("STATE") != nullptr;
}

/** A plug-in that hosts Fixture Mono (latency 100, level 0.5) in Dual mono, loaded. */
struct HostingMono
{
    Lv2Plugin plugin { bundle(), kRate, kBlock };

    bool load (bool ownProcess = false)
    {
        return plugin.isLoaded() && plugin.restoreText (hostingText (describeVst3 (fixturePath ("Fixture Mono")), ownProcess)) == LV2_STATE_SUCCESS && plugin.runUntil ([this]
                                                                                                                                                                        { return plugin.latency() == (float) fixture::monoLatency && holdsHostedState (plugin.save()); });
    }
};

TEST (Lv2Client, HostsBothFormatsInBothProcessModesWithTheLatencyOnItsPort)
{
    const struct
    {
        const char* what;
        juce::PluginDescription hosted;
        bool ownProcess;
        int latency; // -1: the hosted plug-in's own, above 0
        float level;
    } cases[] = {
        { "VST3 in the host's process", describeVst3 (fixturePath ("Fixture Mono")), false, fixture::monoLatency, fixture::monoLevel },
        { "VST3 in a helper process", describeVst3 (fixturePath ("Fixture Mono")), true, fixture::monoLatency, fixture::monoLevel },
        { "LV2 in the host's process", lv2Description (dplMono), false, -1, 1.0f },
        { "LV2 in a helper process", lv2Description (dplMono), true, -1, 1.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Lv2Plugin plugin (bundle(), kRate, kBlock);
        ASSERT_TRUE (plugin.isLoaded());
        EXPECT_EQ (plugin.uri(), VARNEL_LV2_URI);
        ASSERT_EQ (plugin.restoreText (hostingText (c.hosted, c.ownProcess)), LV2_STATE_SUCCESS);

        const auto latencyReached = [&]
        {
            return c.latency < 0 ? plugin.latency() > 0.0f : plugin.latency() == (float) c.latency;
        };

        ASSERT_TRUE (plugin.runUntil (latencyReached)) << "latency port: " << plugin.latency();

        // The hosted plug-in is heard: the sine at its level, once past the latency.
        plugin.runBlocks (40);
        const auto n = (size_t) kBlock * 20;
        EXPECT_NEAR (rmsOfLast (plugin.output (0), n) / rmsOfLast (plugin.input(), n), c.level, 0.02f);
        EXPECT_TRUE (allFinite (plugin.output (0)) && allFinite (plugin.output (1)));
        EXPECT_TRUE (latencyReached());
    }
}

TEST (Lv2Client, StateGoesThroughTheStateExtensionAndBack)
{
    HostingMono first;
    ASSERT_TRUE (first.load());
    first.plugin.setParameter ("in_mid", -6.0f);
    first.plugin.runBlocks (1);
    const auto saved = first.plugin.save();
    ASSERT_EQ (valueIn (saved, "in_mid"), -6.0f);

    // A new instance, as a host reopening its project: the same hosted plug-in, gain and
    // latency, and the same state stored again.
    Lv2Plugin second (bundle(), kRate, kBlock);
    ASSERT_EQ (second.restoreText (*saved), LV2_STATE_SUCCESS);
    ASSERT_TRUE (second.runUntil ([&]
                                  { return second.latency() == (float) fixture::monoLatency && holdsHostedState (second.save()); }));
    EXPECT_EQ (second.save(), saved);
}

TEST (Lv2Client, BadStatesAreRefusedWithNothingChangedOrLost)
{
    HostingMono host;
    ASSERT_TRUE (host.load());
    auto& plugin = host.plugin;
    const auto before = plugin.save();
    ASSERT_TRUE (before.has_value());

    juce::MemoryBlock other;
    juce::AudioProcessor::copyXmlToBinary (juce::XmlElement ("OTHER_PLUGIN"), other);
    const auto key = stateKeyOf (plugin.uri());
    const auto text = plugin.map (LV2_ATOM__String);
    const auto terminated = [] (const std::string& s)
    { return std::string (s.c_str(), s.size() + 1); };

    const struct
    {
        const char* what;
        std::vector<Lv2Plugin::Property> properties;
    } cases[] = {
        { "no property", {} },
        { "another plug-in's property", { { "urn:other:state", terminated ("abc"), text } } },
        { "another plug-in's state", { { key, terminated (other.toBase64Encoding().toStdString()), text } } },
        { "an empty state", { { key, terminated (""), text } } },
        { "an empty value", { { key, "", text } } },
        { "a truncated state", { { key, terminated (before->substr (0, before->size() / 2)), text } } },
        { "a state cut short of its end", { { key, terminated (before->substr (0, before->size() - 8)), text } } },
        { "no base 64", { { key, terminated ("%%% not a state %%%"), text } } },
        { "a number instead of a text", { { key, std::string (4, '\0'), plugin.map (LV2_ATOM__Int) } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EXPECT_NE (plugin.restore (c.properties), LV2_STATE_SUCCESS);
        plugin.runBlocks (20);
        EXPECT_EQ (plugin.save(), before);
        EXPECT_EQ (plugin.latency(), (float) fixture::monoLatency);
    }
}

TEST (Lv2Client, ControlValuesOutOfRangeChangeNothingOrTakeTheNearestEnd)
{
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    const auto inf = std::numeric_limits<float>::infinity();

    HostingMono host;
    ASSERT_TRUE (host.load());
    auto& plugin = host.plugin;
    const auto before = plugin.save();

    // No number: nothing changes, for the own parameters and the slots alike.
    for (const auto* id : { "in_mid", "out_side", "listen", "ms", "a001", "b128" })
        for (const auto value : { nan, inf, -inf })
            plugin.setParameter (id, value);

    plugin.runBlocks (20);
    EXPECT_EQ (plugin.save(), before);
    EXPECT_TRUE (allFinite (plugin.output (0)) && allFinite (plugin.output (1)));

    // Out of the range: the nearest end.
    const struct
    {
        const char* id;
        float value, expected;
    } cases[] = {
        { "in_mid", 1.0e30f, 12.0f },
        { "out_side", -1.0e30f, -60.0f },
        { "listen", 7.0f, 2.0f },
        { "ms", -3.0f, 0.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        plugin.setParameter (c.id, c.value);
        plugin.runBlocks (1);
        EXPECT_EQ (valueIn (plugin.save(), c.id), c.expected);
    }

    plugin.runBlocks (20);
    EXPECT_TRUE (allFinite (plugin.output (0)) && allFinite (plugin.output (1)));
}

TEST (Lv2Client, RunAllocatesNothingWhileTheHostSendsValues)
{
    // The counter sees the plug-in's own allocations: a save makes some.
    {
        HostingMono host;
        ASSERT_TRUE (host.load());
        ScopedAllocationCount saving;
        host.plugin.save();
        ASSERT_GT (saving.finish(), 0u);
    }

    for (const auto ownProcess : { false, true })
    {
        SCOPED_TRACE (ownProcess ? "in a helper process" : "in the host's process");
        HostingMono host;
        ASSERT_TRUE (host.load (ownProcess));
        auto& plugin = host.plugin;
        plugin.runBlocks (50);
        plugin.countAllocationsInRun();

        for (int i = 0; i < 200; ++i)
        {
            plugin.setParameter ("in_mid", (float) (i % 20) - 10.0f);
            plugin.setParameter ("a001", (float) (i % 10) / 10.0f);
            plugin.setParameter ("listen", (float) (i % 3));
            plugin.runBlocks (1);
        }

        EXPECT_EQ (plugin.allocationsInRun(), 0u);
    }
}

TEST (Lv2Client, TheEnabledPortLeavesABypassSetElsewhereAlone)
{
    HostingMono host;
    ASSERT_TRUE (host.load());
    auto& plugin = host.plugin;

    // Bypass set as a parameter while the host keeps the plug-in enabled: it stays on.
    plugin.setParameter ("bypass", 1.0f);
    plugin.runBlocks (40);
    EXPECT_EQ (valueIn (plugin.save(), "bypass"), 1.0f);
    const auto n = (size_t) kBlock * 20;
    EXPECT_NEAR (rmsOfLast (plugin.output (0), n) / rmsOfLast (plugin.input(), n), 1.0f, 0.02f);

    // The host's own switch still works, both ways.
    plugin.setEnabled (false);
    plugin.runBlocks (1);
    plugin.setEnabled (true);
    plugin.runBlocks (40);
    EXPECT_EQ (valueIn (plugin.save(), "bypass"), 0.0f);
    EXPECT_NEAR (rmsOfLast (plugin.output (0), n) / rmsOfLast (plugin.input(), n), fixture::monoLevel, 0.02f);
}
} // namespace

namespace
{
// The window's height with nothing hosted: a hosted interface makes it taller.
constexpr int kHeightWithoutInterface = 357;

TEST (Lv2Client, TheWindowOpensInTheHostsWindowWithTheHostedInterface)
{
    if (! hasDisplay())
        GTEST_SKIP() << "needs an X display";

    const struct
    {
        const char* what;
        const char* hosted; // nothing when empty
    } cases[] = {
        { "nothing hosted", "" },
        { "an LV2 with an X11 interface", "urn:dragonfly:plate" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Lv2Plugin plugin (bundle(), kRate, kBlock);
        const juce::String hosted (c.hosted);

        if (hosted.isNotEmpty())
        {
            ASSERT_EQ (plugin.restoreText (hostingText (lv2Description (hosted), false, Mode::stereo)), LV2_STATE_SUCCESS);
            ASSERT_TRUE (plugin.runUntil ([&]
                                          { return holdsHostedState (plugin.save()); }));
        }

        Lv2Ui ui (plugin);
        ASSERT_TRUE (ui.isOpen());

        // The host's UI loop: idle calls between the audio thread's blocks.
        const auto shown = [&]
        {
            return ui.isShownInParent() && (hosted.isEmpty() ? ui.height() == kHeightWithoutInterface : ui.height() > kHeightWithoutInterface);
        };

        for (auto calls = 0; calls < 4000 && ! shown(); ++calls)
        {
            ASSERT_TRUE (ui.idle());
            plugin.runBlocks (1);
        }

        EXPECT_TRUE (shown()) << ui.width() << " x " << ui.height();

        // Long enough for the hosted interface to draw and idle a few times.
        for (int i = 0; i < 50; ++i)
        {
            EXPECT_TRUE (ui.idle());
            plugin.runBlocks (1);
        }
    }
}
} // namespace
